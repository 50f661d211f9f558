# Configures and builds the consumer project (project/) against an installed motion_pingpong, then
# runs each of its programs and checks what it prints: one program a module, linked through that
# module's target alone, and one with all three.
# Run as: cmake -DSOURCE=<project/> -DBINARY=<its build folder> -DVIA=find_package|pkg-config
#               -DPREFIX=<install prefix> [-DSYSROOT=<the sysroot PREFIX is in, which the .pc files do not name>]
#               -DLIBDIR=<its object code folder, relative>
#               [-DCXX=<compiler> | -DTOOLCHAIN=<toolchain file>] [-DFLAGS=<extra compile and link flags>]
#               [-DPKG_CONFIG=<pkg-config>] [-DEMULATOR=<command, comma-separated>] -P build_consumer.cmake
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${BINARY}")
set(configure "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -DCONSUMER_VIA=${VIA})
if(TOOLCHAIN)
    list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
else()
    list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX}")
endif()
if(FLAGS)
    list(APPEND configure "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
set(environment "")
if(VIA STREQUAL "find_package")
    if(TOOLCHAIN)
        # A cross toolchain searches its sysroot alone: the package is named by its folder.
        list(APPEND configure "-Dmotion_pingpong_DIR=${PREFIX}/${LIBDIR}/cmake/motion_pingpong")
    else()
        list(APPEND configure "-DCMAKE_PREFIX_PATH=${PREFIX}")
    endif()
    set(found_line "consumer: motion_pingpong from ${PREFIX}/")
else()
    # Only the files of this install: no motion_pingpong of the system's may stand in for them.
    set(environment "PKG_CONFIG_LIBDIR=${PREFIX}/${LIBDIR}/pkgconfig" --unset=PKG_CONFIG_PATH)
    if(SYSROOT)
        list(APPEND environment "PKG_CONFIG_SYSROOT_DIR=${SYSROOT}")
    else()
        list(APPEND environment --unset=PKG_CONFIG_SYSROOT_DIR)
    endif()
    list(APPEND configure "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}")
    set(found_line "-I${PREFIX}/")
endif()
# Every step is bounded; a step cut off by its limit ends with a status that says so.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} ${configure}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 300)
message(STATUS "configure (${VIA}):\n${log}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer project does not configure with ${VIA} against ${PREFIX} (${rc})")
endif()
string(FIND "${log}" "${found_line}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the consumer project did not take motion_pingpong from ${PREFIX} (no '${found_line}')")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --verbose
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 600)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer project does not build with ${VIA} against ${PREFIX} (${rc}):\n${log}")
endif()
string(REGEX MATCHALL "[^\n]* -o (use_[a-z_]+|libreading\\.so) [^\n]*" links "${log}")
list(JOIN links "\n" links)
message(STATUS "link lines:\n${links}")

# What each program must print, the process id in a semaphore's name written as PID.
include("${CMAKE_CURRENT_LIST_DIR}/../scripts/reading.cmake")
set(use_named_semaphore "value: 1\nDestructor for /motion_pingpong_consumer_PID Called by:  PARENT\nremoved\n")
set(use_sensortag "${reading}addr: B0:B4:48:C0:00:01 notification: 0\n")
set(use_sensorcomm "${reading}addr: B0:B4:48:C0:00:02\n")
set(use_all "${reading}${reading}value: 1\nDestructor for /motion_pingpong_consumer_all_PID Called by:  PARENT\n")
set(use_all_reversed "${use_all}")
set(use_shared "${reading}${reading}")

string(REPLACE "," ";" EMULATOR "${EMULATOR}")
set(faults "")
foreach(program use_named_semaphore use_sensortag use_sensorcomm use_all use_all_reversed use_shared)
    execute_process(COMMAND ${EMULATOR} "${BINARY}/${program}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    message(STATUS "${program}: status ${rc}\n${out}${err}")
    string(REGEX REPLACE "(/motion_pingpong_consumer_(all_)?)[0-9]+ " "\\1PID " out "${out}")
    if(NOT rc STREQUAL "0")
        string(APPEND faults "\n  ${program} ended with '${rc}', not 0")
    endif()
    if(NOT out STREQUAL "${${program}}")
        string(APPEND faults "\n  ${program} printed:\n${out}  instead of:\n${${program}}")
    endif()
    if(NOT err STREQUAL "")
        string(APPEND faults "\n  ${program} wrote on standard error: ${err}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "consumer built with ${VIA} against ${PREFIX}:${faults}")
endif()
message(STATUS "each module linked through its ${VIA} target alone, and ran")
