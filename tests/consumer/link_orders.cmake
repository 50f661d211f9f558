# Links the consumer's programs with pkg-config however a user may ask it: one call naming
# several modules, one call per module in every order, through PKG_CONFIG_SYSROOT_DIR as a cross
# build does, with --define-prefix, and the modules linked into a shared library that a program
# then uses. Each program must link and print what it should, and every path pkg-config gives
# must be normalised (no ./, ../ or //).
# Run as: cmake -DPKG_CONFIG=<pkg-config> -DPREFIX=<install prefix> [-DSYSROOT=<the sysroot PREFIX
#               is in, which the .pc files do not name>] -DLIBDIR=<its object code folder,
#               relative> -DCXX=<compiler> [-DFLAGS=<extra compile and link flags>]
#               [-DEMULATOR=<command, comma-separated>] -DSOURCE=<project/> -DBINARY=<work folder>
#               -P link_orders.cmake
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
unset(ENV{PKG_CONFIG_PATH})
separate_arguments(FLAGS UNIX_COMMAND "${FLAGS}")
string(REPLACE "," ";" EMULATOR "${EMULATOR}")
# The prefix the .pc files name, and a sysroot of this test's own holding a copy of the install
# there, as a cross build's would.
set(named_prefix "${PREFIX}")
if(SYSROOT)
    string(LENGTH "${SYSROOT}" length)
    string(SUBSTRING "${PREFIX}" ${length} -1 named_prefix)
endif()
set(sysroot "${BINARY}/sysroot")
file(MAKE_DIRECTORY "${sysroot}${named_prefix}")
file(COPY "${PREFIX}/" DESTINATION "${sysroot}${named_prefix}")

include("${CMAKE_CURRENT_LIST_DIR}/../scripts/reading.cmake")
set(all_prints "${reading}${reading}value: 1\nDestructor for /motion_pingpong_consumer_all_PID Called by:  PARENT\n")
set(shared_prints "${reading}${reading}")
set(tag motion_pingpong-sensortag_obj)
set(comm motion_pingpong-sensorcomm_obj)
set(sem motion_pingpong-named_semaphore_obj)
# Each case: name|"plain", "sysroot" or "define-prefix" (plain, with --define-prefix)|pkg-config calls, '+'-separated, modules ','-separated|
# "program" or "shared". The semaphore module is named last or first as well as in between.
set(cases
    "one call, all three|plain|${tag},${comm},${sem}|program"
    "one call, all three the other way|plain|${sem},${comm},${tag}|program"
    "one call a module: tag comm sem|plain|${tag}+${comm}+${sem}|program"
    "one call a module: tag sem comm|plain|${tag}+${sem}+${comm}|program"
    "one call a module: comm tag sem|plain|${comm}+${tag}+${sem}|program"
    "one call a module: comm sem tag|plain|${comm}+${sem}+${tag}|program"
    "one call a module: sem tag comm|plain|${sem}+${tag}+${comm}|program"
    "one call a module: sem comm tag|plain|${sem}+${comm}+${tag}|program"
    "through a sysroot, one call|sysroot|${tag},${comm},${sem}|program"
    "through a sysroot, one call a module|sysroot|${comm}+${tag}+${sem}|program"
    "with --define-prefix, one call|define-prefix|${tag},${comm},${sem}|program"
    "into a shared library|plain|${tag}+${comm}|shared")
set(faults "")
set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 where)
    list(GET fields 2 calls)
    list(GET fields 3 kind)
    set(options "")
    if(where STREQUAL "sysroot")
        set(ENV{PKG_CONFIG_SYSROOT_DIR} "${sysroot}")
        set(ENV{PKG_CONFIG_LIBDIR} "${sysroot}${named_prefix}/${LIBDIR}/pkgconfig")
    else()
        if(SYSROOT)
            set(ENV{PKG_CONFIG_SYSROOT_DIR} "${SYSROOT}")
        else()
            unset(ENV{PKG_CONFIG_SYSROOT_DIR})
        endif()
        set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
        if(where STREQUAL "define-prefix")
            set(options --define-prefix)
        endif()
    endif()
    string(REPLACE "+" ";" calls "${calls}")
    set(items "")
    set(shown_calls "")
    foreach(call IN LISTS calls)
        string(REPLACE "," ";" modules "${call}")
        execute_process(COMMAND "${PKG_CONFIG}" ${options} --cflags --libs ${modules}
            OUTPUT_VARIABLE line OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
        if(NOT rc EQUAL 0)
            string(APPEND faults "\n  ${name}: pkg-config ${modules} failed: ${err}")
            continue()
        endif()
        if(" ${line} " MATCHES "/\\.\\.?[/ ]|//")
            string(APPEND faults "\n  ${name}: pkg-config ${modules} gives paths that are not normalised: ${line}")
        endif()
        separate_arguments(words UNIX_COMMAND "${line}")
        list(APPEND items ${words})
    endforeach()
    math(EXPR index "${index} + 1")
    set(dir "${BINARY}/case${index}")
    file(MAKE_DIRECTORY "${dir}")
    if(kind STREQUAL "shared")
        set(library_command "${CXX}" -std=c++17 ${FLAGS} -shared -fPIC "${SOURCE}/shared_reading.cpp" ${items}
            -o "${dir}/libreading.so")
        set(program_command "${CXX}" -std=c++17 ${FLAGS} "${SOURCE}/use_shared.cpp" "-L${dir}" -lreading
            "-Wl,-rpath,$ORIGIN" -o "${dir}/program")
        set(expected "${shared_prints}")
        set(steps library_command program_command)
    else()
        set(program_command "${CXX}" -std=c++17 ${FLAGS} "${SOURCE}/use_all.cpp" ${items} -o "${dir}/program")
        set(expected "${all_prints}")
        set(steps program_command)
    endif()
    set(linked TRUE)
    foreach(step IN LISTS steps)
        # Bounded: a compile and link cut off after 120 s ends with a status that says so.
        execute_process(COMMAND ${${step}} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 120)
        list(JOIN ${step} " " shown)
        message(STATUS "${name}: status ${rc}: ${shown}\n${log}")
        if(NOT rc EQUAL 0)
            string(APPEND faults "\n  ${name}: does not build (${rc}): ${shown}\n${log}")
            set(linked FALSE)
            break()
        endif()
    endforeach()
    if(NOT linked)
        continue()
    endif()
    execute_process(COMMAND ${EMULATOR} "${dir}/program" OUTPUT_VARIABLE out ERROR_VARIABLE err
        RESULT_VARIABLE rc TIMEOUT 60)
    string(REGEX REPLACE "(/motion_pingpong_consumer_all_)[0-9]+ " "\\1PID " out "${out}")
    if(NOT rc STREQUAL "0" OR NOT out STREQUAL expected OR NOT err STREQUAL "")
        string(APPEND faults "\n  ${name}: the program ended with '${rc}', printing\n${out}${err}  instead of\n${expected}")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "link orders:${faults}")
endif()
message(STATUS "every way of asking pkg-config links, and each program runs")
