# 32-bit Raspberry Pi OS, built with Debian's g++-arm-linux-gnueabihf (ARMv7 with hardware
# floating point: Pi 2 and later) and run under qemu-arm. scripts/cross armhf uses it.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VELKOR_TARGET_TRIPLE arm-linux-gnueabihf)
set(VELKOR_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
