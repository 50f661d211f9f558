# Checks that every test that not_run_here.cmake.in may leave out is a test of the build: a renamed
# one would skip again with no reason shown.
# Run as: cmake -DCTEST=<ctest> -DDIR=<build folder> -DLIST=<not_run_here.cmake.in> -P check_not_run_names.cmake
cmake_minimum_required(VERSION 3.18)

execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE listed
                RESULT_VARIABLE status ERROR_QUIET TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N in ${DIR} failed (${status})")
endif()
file(STRINGS ${LIST} calls REGEX "^ *motion_pingpong_not_run\\(")
if(NOT calls)
    message(FATAL_ERROR "${LIST} names no test")
endif()
foreach(call IN LISTS calls)
    string(REGEX REPLACE "^ *motion_pingpong_not_run\\(([^ )]+).*" "\\1" name "${call}")
    # ctest -N adds " (Disabled)" to a test that this run leaves out.
    string(FIND "${listed}" ": ${name}\n" at)
    string(FIND "${listed}" ": ${name} (Disabled)\n" disabled_at)
    if(at EQUAL -1 AND disabled_at EQUAL -1)
        message(FATAL_ERROR "${LIST} leaves out ${name}, which is no test of ${DIR}")
    endif()
    message(STATUS "a test of the build: ${name}")
endforeach()
