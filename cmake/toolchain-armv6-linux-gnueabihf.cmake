# 32-bit Raspberry Pi OS on every Pi, the Pi 1 and the Zero included (ARMv6 with VFPv2,
# hard-float), built with Debian's g++-arm-linux-gnueabihf told to generate ARMv6 code in
# ARM mode and run under qemu-arm. scripts/cross armv6 uses it.
#
# Debian's armhf start files (crt1.o, crti.o, crtbeginS.o ...) are ARMv7 Thumb-2 code, which
# an ARMv6 processor cannot run, so the plug-ins and programs are linked without them and
# with start files of our own built for ARMv6 (armv6/, VELKOR_ARMV6_START_FILES). The
# division helpers come from libgcc_s.so at run time, the C and C++ libraries from the
# system: on Raspberry Pi OS 32-bit those are ARMv6 builds.
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(VELKOR_TARGET_TRIPLE arm-linux-gnueabihf)
set(VELKOR_QEMU_ARCH arm)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm")
set(VELKOR_ARMV6_START_FILES ON)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKOR_ARMV6_START_FILES)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
