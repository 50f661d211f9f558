# Cross build for the board's ABI (ARMv6, VFPv2, hard-float) with Debian's armhf toolchain;
# every test runs under qemu-arm.
#
# Debian's armhf libraries and start-up files are ARMv7, so a program linked here proves the
# project's own code and ABI but is not the binary for an ARMv6 board: armv6-static.cmake is.
set(MOTION_PINGPONG_TRIPLE arm-linux-gnueabihf)
set(MOTION_PINGPONG_ARCH_FLAGS "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm")
# No -cpu: the ARMv7 libraries need an ARMv7 CPU, which qemu-arm emulates by default.
set(MOTION_PINGPONG_QEMU_FLAGS)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
# GCC notes where a type's passing changed in GCC 7.1 (-Wpsabi); that matters only when linking
# code built by GCC 6 or older, which nothing here does.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
