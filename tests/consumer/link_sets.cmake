# Links the consumer's programs with the plain compiler line that pkg-config gives, and with that
# line missing a unit: the full set must link, and each incomplete one must fail on an undefined
# symbol of the missing unit, which proves the modules really need what their targets bring.
# Run as: cmake -DPKG_CONFIG=<pkg-config> -DPCDIR=<the install's pkgconfig folder>
#               [-DSYSROOT=<the sysroot the install is in>] -DCXX=<compiler>
#               [-DFLAGS=<extra compile and link flags>] -DSOURCE=<project/> -DBINARY=<work folder>
#               -P link_sets.cmake
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
set(ENV{PKG_CONFIG_LIBDIR} "${PCDIR}")
unset(ENV{PKG_CONFIG_PATH})
if(SYSROOT)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${SYSROOT}")
else()
    unset(ENV{PKG_CONFIG_SYSROOT_DIR})
endif()

# What the linker must say when a unit is left out: an undefined symbol of that unit, referred to
# by a module itself, not only by the program. The linker names the module on the line (its
# file, or its unit's name), or, in a module joined from two units, on the "in function" line
# just before it.
set(sensor_support "(SensorConfiguration|Motion|Gyroscope|Accelerometer)")
function(undefined_in_module variable module unit symbol)
    set(reference "undefined reference to `((vtable|typeinfo) for )?${symbol}[:']")
    set(${variable}
        "(${module}\\.o\\)?|${unit}\\.cpp):[^\n]*${reference}|${module}\\.o\\): in function `[^\n]*':\n\\([^\n]*\\): ${reference}"
        PARENT_SCOPE)
endfunction()
undefined_in_module(undefined_support_in_sensortag sensortag_obj SensorTag "${sensor_support}")
undefined_in_module(undefined_support_in_sensorcomm sensorcomm_obj SensorCommunication "${sensor_support}")
undefined_in_module(undefined_sensorcomm_in_sensortag sensortag_obj SensorTag SensorCommunication)
# Each case: name|source|pkg-config module|flag left out ("" for none)|"links", or the variable
# above that the linker's messages must match.
set(cases
    "sensortag, all it needs|use_sensortag.cpp|sensortag_obj||links"
    "sensortag without the support library|use_sensortag.cpp|sensortag_obj|-lmotion_pingpong_support|undefined_support_in_sensortag"
    "sensortag without sensorcomm_obj|use_sensortag.cpp|sensortag_obj|-lsensorcomm_obj|undefined_sensorcomm_in_sensortag"
    "sensorcomm, all it needs|use_sensorcomm.cpp|sensorcomm_obj||links"
    "sensorcomm without the support library|use_sensorcomm.cpp|sensorcomm_obj|-lmotion_pingpong_support|undefined_support_in_sensorcomm"
    "named_semaphore, all it needs|use_named_semaphore.cpp|named_semaphore_obj||links")
separate_arguments(FLAGS UNIX_COMMAND "${FLAGS}")
set(faults "")
set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    list(GET fields 2 module)
    list(GET fields 3 left_out)
    list(GET fields 4 expect)
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs motion_pingpong-${module}
        OUTPUT_VARIABLE line OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pkg-config knows no motion_pingpong-${module} in ${PCDIR}")
    endif()
    separate_arguments(items UNIX_COMMAND "${line}")
    if(left_out)
        list(FILTER items EXCLUDE REGEX "^${left_out}$")
        list(LENGTH items kept)
        separate_arguments(all UNIX_COMMAND "${line}")
        list(LENGTH all given)
        math(EXPR given_less_one "${given} - 1")
        if(NOT kept EQUAL given_less_one)
            string(APPEND faults "\n  ${name}: pkg-config's line (${line}) does not name ${left_out} once")
            continue()
        endif()
    endif()
    math(EXPR index "${index} + 1")
    set(command "${CXX}" -std=c++17 ${FLAGS} "${SOURCE}/${source}" ${items} -o "${BINARY}/case${index}")
    # Bounded: a compile and link cut off after 120 s ends with a status that says so.
    execute_process(COMMAND ${command} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 120)
    list(JOIN command " " shown)
    message(STATUS "${name}: status ${rc}: ${shown}\n${log}")
    if(expect STREQUAL "links")
        if(NOT rc EQUAL 0)
            string(APPEND faults "\n  ${name}: does not link (${rc}):\n${log}")
        endif()
    elseif(rc EQUAL 0)
        string(APPEND faults "\n  ${name}: links, though a unit it needs is left out")
    elseif(NOT log MATCHES "${${expect}}")
        string(APPEND faults "\n  ${name}: fails, but not on a symbol of the unit left out:\n${log}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "link sets:${faults}")
endif()
message(STATUS "every complete link set links; every one missing a unit fails on that unit")
