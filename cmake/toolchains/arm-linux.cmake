# Shared part of the ARM cross toolchains: Debian's cross compiler for MOTION_PINGPONG_TRIPLE
# with MOTION_PINGPONG_ARCH_FLAGS, its sysroot, and qemu-arm as the emulator for tests;
# MOTION_PINGPONG_FULLY_STATIC ON links every program -static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

include(${CMAKE_CURRENT_LIST_DIR}/cross-compiler.cmake)

# A folder that an older version configured without the compilers has the host's binutils in
# its cache: forgotten here while no compiler is known in it, they are looked up for the target.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/CMakeFiles/${CMAKE_VERSION}/CMakeCXXCompiler.cmake)
    foreach(motion_pingpong_tool ADDR2LINE AR LINKER NM OBJCOPY OBJDUMP RANLIB READELF STRIP)
        if(DEFINED CACHE{CMAKE_${motion_pingpong_tool}}
           AND NOT "$CACHE{CMAKE_${motion_pingpong_tool}}" MATCHES "/${MOTION_PINGPONG_TRIPLE}-[^/]*$")
            unset(CMAKE_${motion_pingpong_tool} CACHE)
        endif()
    endforeach()
endif()
set(CMAKE_C_FLAGS_INIT "${MOTION_PINGPONG_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${MOTION_PINGPONG_ARCH_FLAGS}")
if(MOTION_PINGPONG_FULLY_STATIC)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

set(MOTION_PINGPONG_SYSROOT /usr/${MOTION_PINGPONG_TRIPLE})

# An absolute path: the program tests also start the emulator themselves, with execve.
find_program(QEMU_ARM_EXECUTABLE qemu-arm NO_CMAKE_FIND_ROOT_PATH)
mark_as_advanced(QEMU_ARM_EXECUTABLE)
set(motion_pingpong_qemu ${QEMU_ARM_EXECUTABLE})
if(NOT motion_pingpong_qemu)
    # Builds without it; only the tests need it (Debian's package qemu-user).
    set(motion_pingpong_qemu qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${motion_pingpong_qemu} ${MOTION_PINGPONG_QEMU_FLAGS} -L ${MOTION_PINGPONG_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${MOTION_PINGPONG_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
