# Shared part of the ARM cross toolchains: Debian's cross compiler for MOTION_PINGPONG_TRIPLE
# with MOTION_PINGPONG_ARCH_FLAGS, its sysroot, and qemu-arm as the emulator for tests;
# MOTION_PINGPONG_FULLY_STATIC ON links every program -static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

# The cross compilers, looked up on PATH with nothing cached: without them the configure must
# stop here, before CMake finds the host's strip, ar, readelf and objcopy and caches them for
# this folder, where they would stay once the compilers are installed.
string(REPLACE ":" ";" motion_pingpong_path "$ENV{PATH}")
foreach(motion_pingpong_tool C:gcc CXX:g++)
    string(REGEX REPLACE ":.*" "" motion_pingpong_lang ${motion_pingpong_tool})
    string(REGEX REPLACE ".*:" "${MOTION_PINGPONG_TRIPLE}-" motion_pingpong_tool ${motion_pingpong_tool})
    set(CMAKE_${motion_pingpong_lang}_COMPILER)
    foreach(motion_pingpong_dir IN LISTS motion_pingpong_path)
        if(NOT CMAKE_${motion_pingpong_lang}_COMPILER AND EXISTS "${motion_pingpong_dir}/${motion_pingpong_tool}")
            set(CMAKE_${motion_pingpong_lang}_COMPILER "${motion_pingpong_dir}/${motion_pingpong_tool}")
        endif()
    endforeach()
    if(NOT CMAKE_${motion_pingpong_lang}_COMPILER)
        # Debian's g++ cross package brings the gcc one.
        message(FATAL_ERROR "${motion_pingpong_tool}, a cross compiler of this build, is not on PATH: "
                            "install Debian's package g++-${MOTION_PINGPONG_TRIPLE}, then configure this "
                            "folder again.")
    endif()
endforeach()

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
