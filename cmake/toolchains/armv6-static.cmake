# Cross build of the binary the board gets: ARMv6 with VFP on Debian's armel (ARMv5TE)
# libraries, linked fully static, so that it runs on any ARMv6 Linux board; the tests run
# under qemu-arm emulating the ARM1176 of the single-core boards.
set(MOTION_PINGPONG_TRIPLE arm-linux-gnueabi)
set(MOTION_PINGPONG_ARCH_FLAGS "-march=armv6 -mfpu=vfp -mfloat-abi=softfp -marm")
set(MOTION_PINGPONG_QEMU_FLAGS -cpu arm1176)
# Links every program -static (arm-linux.cmake) and tells the project so.
set(MOTION_PINGPONG_FULLY_STATIC ON)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
