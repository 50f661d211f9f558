# The release history in cmake/debian/changelog (Debian's format, newest entry first): its top
# entry must be the version of project(), and gives the manual page its date.
# Included from Packaging.cmake, and with CMAKE_SCRIPT_MODE_FILE set only for its functions.

# Reads the top entry of the Debian changelog FILE into <prefix>_PACKAGE, <prefix>_VERSION and
# <prefix>_DATE (YYYY-MM-DD, from the entry's trailer line), or sets <prefix>_ERROR to what is
# wrong with it and leaves the others empty.
#   motion_pingpong_read_changelog(FILE PREFIX)
function(motion_pingpong_read_changelog file prefix)
    foreach(field PACKAGE VERSION DATE ERROR)
        set(${prefix}_${field} "" PARENT_SCOPE)
    endforeach()
    if(NOT EXISTS "${file}")
        set(${prefix}_ERROR "${file} does not exist" PARENT_SCOPE)
        return()
    endif()
    file(READ "${file}" text)
    if(NOT text MATCHES "^([a-z0-9][a-z0-9+.-]+) \\(([^ ()]+)\\) [a-z][a-z0-9 -]*; urgency=[a-z]+\n")
        set(${prefix}_ERROR "${file}: the first line is not an entry's top line such as 'motion-pingpong (1.2.3) unstable; urgency=medium'"
            PARENT_SCOPE)
        return()
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    string(LENGTH "${CMAKE_MATCH_0}" head_length)
    string(SUBSTRING "${text}" ${head_length} -1 rest)
    # The top entry runs to its trailer line; a line that starts in the first column before it
    # is the next entry's top line, so the top entry has none.
    if(NOT rest MATCHES "^(([ \t]*\n|[ \t][^\n]*\n)*) -- ([^\n]*)")
        set(${prefix}_ERROR "${file}: the top entry (${version}) has no trailer line ' -- NAME <ADDRESS>  DATE'"
            PARENT_SCOPE)
        return()
    endif()
    set(body "${CMAKE_MATCH_1}")
    set(trailer "${CMAKE_MATCH_3}")
    if(NOT body MATCHES "\n  \\* [^\n]")
        set(${prefix}_ERROR "${file}: the top entry (${version}) lists no change ('  * ...')" PARENT_SCOPE)
        return()
    endif()
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(JOIN months "|" month_names)
    if(NOT trailer MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>  (Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]?[0-9]) (${month_names}) ([0-9][0-9][0-9][0-9]) [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [+-][0-9][0-9][0-9][0-9]$")
        string(CONCAT error "${file}: the top entry's trailer ' -- ${trailer}' is not "
                            "' -- NAME <ADDRESS>  Www, DD Mmm YYYY HH:MM:SS +ZZZZ' (as date -R gives it)")
        set(${prefix}_ERROR "${error}" PARENT_SCOPE)
        return()
    endif()
    set(day "${CMAKE_MATCH_2}")
    set(year "${CMAKE_MATCH_4}")
    list(FIND months "${CMAKE_MATCH_3}" month)
    math(EXPR month "${month} + 1")
    foreach(part day month)
        string(LENGTH "${${part}}" digits)
        if(digits EQUAL 1)
            set(${part} "0${${part}}")
        endif()
    endforeach()
    set(${prefix}_PACKAGE "${package}" PARENT_SCOPE)
    set(${prefix}_VERSION "${version}" PARENT_SCOPE)
    set(${prefix}_DATE "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

set(MOTION_PINGPONG_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MOTION_PINGPONG_CHANGELOG})
motion_pingpong_read_changelog(${MOTION_PINGPONG_CHANGELOG} changelog)
if(changelog_ERROR)
    message(FATAL_ERROR "${changelog_ERROR}")
endif()
if(NOT changelog_PACKAGE STREQUAL MOTION_PINGPONG_PACKAGE)
    message(FATAL_ERROR "${MOTION_PINGPONG_CHANGELOG}: the top entry is for package "
                        "'${changelog_PACKAGE}', not '${MOTION_PINGPONG_PACKAGE}'")
endif()
if(NOT changelog_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${MOTION_PINGPONG_CHANGELOG}: the top entry is version ${changelog_VERSION}, "
                        "but project(VERSION) is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} "
                        "at the top of the changelog (doc/development.md, Cutting a release)")
endif()
# The manual page's date is the release's.
set(MOTION_PINGPONG_RELEASE_DATE ${changelog_DATE})
# And so is every time in the packages (cmake/CPackProject.cmake.in), as dpkg reads the entry.
find_program(DPKG_PARSECHANGELOG_EXECUTABLE dpkg-parsechangelog)
mark_as_advanced(DPKG_PARSECHANGELOG_EXECUTABLE)
if(NOT DPKG_PARSECHANGELOG_EXECUTABLE)
    message(FATAL_ERROR "dpkg-parsechangelog is not on PATH: install Debian's package dpkg-dev")
endif()
execute_process(COMMAND ${DPKG_PARSECHANGELOG_EXECUTABLE} -l ${MOTION_PINGPONG_CHANGELOG} -STimestamp
    OUTPUT_VARIABLE MOTION_PINGPONG_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE error RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT MOTION_PINGPONG_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "dpkg-parsechangelog cannot read the top entry's time from ${MOTION_PINGPONG_CHANGELOG}: ${error}")
endif()
