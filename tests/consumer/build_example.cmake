# Builds the -dev package's example project as it stands, from the package's own copy, with CMake
# and with its Makefile (pkg-config), and runs each program it makes.
# Run as: cmake -DEXAMPLES=<the package's examples folder> -DPREFIX=<the package's /usr>
#               -DSYSROOT=<the folder the package is extracted in>
#               -DLIBDIR=<object code folder, relative> -DBINARY=<work folder> -DMAKE=<make>
#               -DPKG_CONFIG=<pkg-config> (-DCXX=<compiler> | -DTOOLCHAIN=<toolchain file>)
#               [-DFLAGS=<the toolchain's compile flags>] [-DEMULATOR=<command, comma-separated>]
#               -P build_example.cmake
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}/make")
string(REPLACE "," ";" EMULATOR "${EMULATOR}")
set(configure "${CMAKE_COMMAND}" -S "${EXAMPLES}" -B "${BINARY}/cmake")
if(TOOLCHAIN)
    list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
else()
    list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
endif()
set(cmake_steps configure)
set(build "${CMAKE_COMMAND}" --build "${BINARY}/cmake")
list(APPEND cmake_steps build)
# The Makefile as its comment says to run it, with the compiler and flags of this build.
set(make_line "${MAKE}" -f "${EXAMPLES}/Makefile" "CXX=${CXX}" "PKG_CONFIG=${PKG_CONFIG}"
    "PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig" "PKG_CONFIG_SYSROOT_DIR=${SYSROOT}")
if(FLAGS)
    list(APPEND make_line "CXXFLAGS=-O2 ${FLAGS}" "LDFLAGS=${FLAGS}")
endif()
set(faults "")
foreach(step IN LISTS cmake_steps ITEMS make_line)
    if(step STREQUAL "make_line")
        set(directory "${BINARY}/make")
    else()
        set(directory "${BINARY}")
    endif()
    execute_process(COMMAND ${${step}} WORKING_DIRECTORY "${directory}"
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 300)
    list(JOIN ${step} " " shown)
    message(STATUS "${shown}: status ${rc}\n${log}")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the example does not build: ${shown} ended with ${rc}:\n${log}")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/../scripts/reading.cmake")
set(expected "${reading}Destructor for /read_tag_PID Called by:  PARENT\n")
foreach(program "${BINARY}/cmake/read_tag" "${BINARY}/make/read_tag")
    execute_process(COMMAND ${EMULATOR} "${program}" OUTPUT_VARIABLE out ERROR_VARIABLE err
        RESULT_VARIABLE rc TIMEOUT 60)
    string(REGEX REPLACE "/read_tag_[0-9]+ " "/read_tag_PID " out "${out}")
    if(NOT rc STREQUAL "0" OR NOT out STREQUAL expected OR NOT err STREQUAL "")
        string(APPEND faults "\n  ${program} ended with '${rc}', printing\n${out}${err}  instead of\n${expected}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "the example:${faults}")
endif()
message(STATUS "the example builds with CMake and with its Makefile, and runs")
