# 64-bit Raspberry Pi OS (Pi 3, 4, 5, Zero 2 W), built with Debian's g++-aarch64-linux-gnu
# and run under qemu-aarch64. scripts/cross aarch64 uses it.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELKOR_TARGET_TRIPLE aarch64-linux-gnu)
set(VELKOR_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
