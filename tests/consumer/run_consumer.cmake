# The test command of the consumer project (project/) that CTest's --build-and-test has just
# configured and built against an installed motion_pingpong: checks that the modules came from
# that install, then runs each of its programs and checks what it prints: one program a module,
# linked through that module's target alone, and one with all three.
# Run as: cmake -DBINARY=<its build folder> -DVIA=find_package|pkg-config -DPREFIX=<install prefix>
#               [-DEMULATOR=<command, comma-separated>] -P run_consumer.cmake
cmake_minimum_required(VERSION 3.18)
# Where configure took the modules from, as its cache has it: the CMake package's folder, or
# each module's compile flags from its .pc file.
if(VIA STREQUAL "find_package")
    set(entries "motion_pingpong_DIR")
    set(from "${PREFIX}/")
else()
    set(entries "named_semaphore_obj_CFLAGS;sensortag_obj_CFLAGS;sensorcomm_obj_CFLAGS")
    set(from "-I${PREFIX}/")
endif()
file(STRINGS "${BINARY}/CMakeCache.txt" cache)
foreach(entry IN LISTS entries)
    set(value "")
    foreach(line IN LISTS cache)
        if(line MATCHES "^${entry}:[A-Z]+=(.*)$")
            set(value "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    string(FIND "${value}" "${from}" at)
    # The package's folder begins with the prefix; the flags hold its include folder anywhere.
    if(at EQUAL -1 OR (VIA STREQUAL "find_package" AND NOT at EQUAL 0))
        message(FATAL_ERROR "the consumer project did not take motion_pingpong from ${PREFIX} (${entry}: '${value}')")
    endif()
endforeach()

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
