# Test set-up for cross builds: GoogleTest compiled from source with the target's flags, and
# test discovery deferred to ctest, where the emulator runs the ARM test binaries.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# Discovery after each link would run the ARM binaries at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Debian's googletest package ships the sources in MOTION_PINGPONG_GTEST_SOURCE_DIR's default;
# the host's libgtest is the wrong machine.
if(NOT EXISTS ${MOTION_PINGPONG_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${MOTION_PINGPONG_GTEST_SOURCE_DIR}: "
                        "install Debian's googletest package or set MOTION_PINGPONG_GTEST_SOURCE_DIR")
endif()
# Neither gmock nor GoogleTest's install rules: the latter would end up in the project's package.
set(BUILD_GMOCK OFF CACHE BOOL "Build googlemock with the tests")
set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest with the project")
mark_as_advanced(BUILD_GMOCK INSTALL_GTEST)
add_subdirectory(${MOTION_PINGPONG_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its headers are someone else's code, as the installed package's are in a native build: the
# project's warnings are not for them.
foreach(gtest_target gtest gtest_main)
    get_target_property(gtest_includes ${gtest_target} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${gtest_target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${gtest_includes}")
endforeach()

# A fully static test program gets a resolver that resolves nothing, in place of the C
# library's, whose static link warns (it needs the shared one at run time).
if(MOTION_PINGPONG_FULLY_STATIC)
    add_library(no_resolver OBJECT ${CMAKE_CURRENT_LIST_DIR}/no_resolver.cpp)
    set(MOTION_PINGPONG_TEST_LINK no_resolver)
endif()

# find_package(GTest) then takes the targets just defined instead of searching the sysroot.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/gtest-from-source)

# Every test runs under qemu-arm: without it each would fail at its start, so the configure stops.
if(NOT QEMU_ARM_EXECUTABLE)
    message(FATAL_ERROR "qemu-arm, which runs this build's tests, is not on PATH: install Debian's package "
                        "qemu-user, then configure this folder again (or configure with "
                        "-DMOTION_PINGPONG_TESTS=OFF to build without the tests).")
endif()

# The program tests start the program through the emulator as the toolchain gives it.
set(MOTION_PINGPONG_PROGRAM_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})

# The tests collect the exits of the program's orphaned child as a child subreaper, which
# qemu-user does not let the guest become, and want a private /dev/shm, which a process with
# threads (qemu's) cannot make: a host launcher does both before the emulator starts.
find_program(HOST_CXX_EXECUTABLE NAMES c++ g++ clang++)
mark_as_advanced(HOST_CXX_EXECUTABLE)
if(NOT HOST_CXX_EXECUTABLE)
    message(FATAL_ERROR "no host C++ compiler (c++, g++ or clang++) for the tests' launcher")
endif()
set(subreaper_sources ${CMAKE_CURRENT_LIST_DIR}/subreaper_exec.cpp ${CMAKE_CURRENT_LIST_DIR}/../harness/private_shm.cpp)
set(subreaper ${PROJECT_BINARY_DIR}/subreaper_exec)
add_custom_command(
    OUTPUT ${subreaper}
    COMMAND ${HOST_CXX_EXECUTABLE} -std=c++17 -Wall -Wextra -Wpedantic -O2 -I${CMAKE_CURRENT_LIST_DIR}/../harness
            -o ${subreaper} ${subreaper_sources}
    DEPENDS ${subreaper_sources} ${CMAKE_CURRENT_LIST_DIR}/../harness/private_shm.h
    COMMENT "Building the host launcher subreaper_exec"
    VERBATIM)
# Named apart from its output file, which a Makefile would otherwise rebuild on every build.
add_custom_target(host_launcher ALL DEPENDS ${subreaper})
set(CMAKE_CROSSCOMPILING_EMULATOR ${subreaper} ${CMAKE_CROSSCOMPILING_EMULATOR})
