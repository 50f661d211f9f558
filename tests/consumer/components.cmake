# find_package(motion_pingpong ... COMPONENTS ...) against an installed motion_pingpong: each
# module named is found and said so in motion_pingpong_<module>_FOUND, a required name that is no
# module fails the configure with a message naming it and the modules there are, and the package
# leaves no variable in its caller's scope but motion_pingpong_ ones.
# Run as: cmake -DPREFIX=<install prefix> -DBINARY=<work folder> -DCXX=<compiler> -P components.cmake
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${BINARY}")
# Each case: name|find_package's arguments after the name|"ok" and the variables that must be
# TRUE (','-separated), or "fails" and the text the configure's error must hold.
set(cases
    "every module|1.0 REQUIRED COMPONENTS named_semaphore_obj sensortag_obj sensorcomm_obj|ok|motion_pingpong_named_semaphore_obj_FOUND,motion_pingpong_sensortag_obj_FOUND,motion_pingpong_sensorcomm_obj_FOUND,motion_pingpong_FOUND"
    "one module|REQUIRED COMPONENTS sensortag_obj|ok|motion_pingpong_sensortag_obj_FOUND,motion_pingpong_FOUND"
    "an optional unknown one|REQUIRED COMPONENTS sensorcomm_obj OPTIONAL_COMPONENTS no_such_obj|ok|motion_pingpong_sensorcomm_obj_FOUND,motion_pingpong_FOUND"
    "no component, quietly|QUIET|ok|motion_pingpong_FOUND"
    "an unknown one|REQUIRED COMPONENTS sensortag_obj no_such_obj|fails|motion_pingpong has no module 'no_such_obj': its modules are named_semaphore_obj, sensortag_obj, sensorcomm_obj"
    "a header's name|REQUIRED COMPONENTS SensorTag|fails|motion_pingpong has no module 'SensorTag'")
set(faults "")
set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 arguments)
    list(GET fields 2 outcome)
    list(GET fields 3 detail)
    math(EXPR index "${index} + 1")
    set(source "${BINARY}/case${index}")
    set(checks "")
    if(outcome STREQUAL "ok")
        string(REPLACE "," ";" variables "${detail}")
        foreach(variable IN LISTS variables)
            string(APPEND checks "if(NOT ${variable})\n    message(FATAL_ERROR \"${variable} is not set\")\nendif()\n")
        endforeach()
        string(APPEND checks "if(motion_pingpong_no_such_obj_FOUND)\n"
                             "    message(FATAL_ERROR \"no_such_obj is said to be found\")\nendif()\n"
                             # Every variable the call added to the scope: only the package's own.
                             # The cache is no scope: FindThreads caches its checks there.
                             "get_cmake_property(scope_after VARIABLES)\n"
                             "get_cmake_property(scope_cache CACHE_VARIABLES)\n"
                             "list(REMOVE_ITEM scope_after \${scope_before} \${scope_cache} scope_before scope_cache)\n"
                             "list(FILTER scope_after EXCLUDE REGEX \"^motion_pingpong_\")\n"
                             "if(scope_after)\n"
                             "    message(FATAL_ERROR \"left in the caller's scope: \${scope_after}\")\nendif()\n")
    endif()
    file(WRITE "${source}/CMakeLists.txt"
        "cmake_minimum_required(VERSION 3.18)\nproject(components LANGUAGES CXX)\n"
        "get_cmake_property(scope_before VARIABLES)\n"
        "find_package(motion_pingpong ${arguments})\n${checks}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${source}/build" "-DCMAKE_CXX_COMPILER=${CXX}"
            "-DCMAKE_PREFIX_PATH=${PREFIX}"
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 120)
    message(STATUS "${name}: find_package(motion_pingpong ${arguments}): status ${rc}\n${log}")
    if(outcome STREQUAL "ok" AND NOT rc EQUAL 0)
        string(APPEND faults "\n  ${name}: the configure failed:\n${log}")
    elseif(outcome STREQUAL "fails")
        string(REGEX REPLACE "[ \n]+" " " flat "${log}")
        string(FIND "${flat}" "${detail}" at)
        if(rc EQUAL 0)
            string(APPEND faults "\n  ${name}: the configure succeeded")
        elseif(at EQUAL -1)
            string(APPEND faults "\n  ${name}: the configure failed without saying '${detail}':\n${log}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE "${BINARY}")
if(faults)
    message(FATAL_ERROR "find_package components:${faults}")
endif()
message(STATUS "find_package takes every module as a component, refuses any other, and leaves only motion_pingpong_ variables")
