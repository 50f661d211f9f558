# Tests of the ARM cross builds: the program tests started through the emulator.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/StaticLink.cmake)

# The program tests start the program themselves, so they need the emulator command too.
set(emulator ${MOTION_PINGPONG_PROGRAM_EMULATOR})
list(TRANSFORM emulator PREPEND "\"")
list(TRANSFORM emulator APPEND "\"")
list(JOIN emulator "," emulator)
target_compile_definitions(program_tests PRIVATE "MOTION_PINGPONG_EMULATOR=${emulator}")
if(MOTION_PINGPONG_FULLY_STATIC)
    target_compile_definitions(program_tests PRIVATE MOTION_PINGPONG_STATIC)
endif()
