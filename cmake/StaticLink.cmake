# Sets MOTION_PINGPONG_FULLY_STATIC when the programs are linked fully static, as the
# armv6-static toolchain makes them: such a program loads no shared library at start.
if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
    set(MOTION_PINGPONG_FULLY_STATIC ON)
else()
    set(MOTION_PINGPONG_FULLY_STATIC OFF)
endif()
