# Shared part of the Raspberry Pi toolchain files (toolchain-aarch64-linux-gnu.cmake,
# toolchain-arm-linux-gnueabihf.cmake): Debian's cross compilers, and qemu to run what
# they build.
#
# VELKOR_TARGET_TRIPLE  the GNU triple, set by the including toolchain file
# VELKOR_QEMU_ARCH      qemu's name for the architecture (qemu-<arch>)
# VELKOR_TARGET_ROOT    optional folder holding what the target needs beyond the cross
#                       compiler's C library: GoogleTest and Debian's Pd of that
#                       architecture, unpacked (scripts/cross fills it)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELKOR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELKOR_TARGET_TRIPLE}-g++)

# try_compile() projects read this file again; pass the target root on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKOR_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${VELKOR_TARGET_TRIPLE} ${VELKOR_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu finds the target's loader and C library under QEMU_LD_PREFIX. When the target's C
# library is also installed multiarch (/lib/<triple>), the loader would search there too
# and pair the cross toolchain's loader with another build of the C library, which makes
# every fork() hang: then qemu uses the multiarch loader and needs no prefix. The
# variable reaches every program the tests start, since binfmt_misc runs those through
# qemu as well.
set(_velkor_qemu /usr/bin/qemu-${VELKOR_QEMU_ARCH})
if(EXISTS /lib/${VELKOR_TARGET_TRIPLE}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_velkor_qemu})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env QEMU_LD_PREFIX=/usr/${VELKOR_TARGET_TRIPLE} ${_velkor_qemu})
endif()
