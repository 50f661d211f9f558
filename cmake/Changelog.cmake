# The release history in cmake/debian/changelog (Debian's format, newest entry first): its top
# entry must be the version of project(), and gives the manual page its date.
# Included from Packaging.cmake, and with CMAKE_SCRIPT_MODE_FILE set only for its functions.

# Reads the top entry of the Debian changelog FILE with dpkg's own parser (dpkg-parsechangelog,
# Debian's package dpkg-dev) into <prefix>_PACKAGE, <prefix>_VERSION, <prefix>_DATE (YYYY-MM-DD,
# the day of the entry's trailer line in its own time zone) and <prefix>_TIMESTAMP (seconds since
# the epoch), or sets <prefix>_ERROR to what is wrong with it and leaves the others empty. Every
# warning of the parser is an error here: dpkg would go on with a guess.
#   motion_pingpong_read_changelog(FILE PREFIX)
function(motion_pingpong_read_changelog file prefix)
    foreach(field PACKAGE VERSION DATE TIMESTAMP ERROR)
        set(${prefix}_${field} "" PARENT_SCOPE)
    endforeach()
    if(NOT EXISTS "${file}")
        set(${prefix}_ERROR "${file} does not exist" PARENT_SCOPE)
        return()
    endif()
    find_program(DPKG_PARSECHANGELOG_EXECUTABLE dpkg-parsechangelog)
    mark_as_advanced(DPKG_PARSECHANGELOG_EXECUTABLE)
    if(NOT DPKG_PARSECHANGELOG_EXECUTABLE)
        set(${prefix}_ERROR "cannot read ${file}: no dpkg-parsechangelog, install Debian's package dpkg-dev" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${DPKG_PARSECHANGELOG_EXECUTABLE} -l "${file}"
        OUTPUT_VARIABLE fields ERROR_VARIABLE warnings RESULT_VARIABLE rc TIMEOUT 60)
    string(STRIP "${warnings}" warnings)
    string(REGEX REPLACE "[ \t]+" " " warnings "${warnings}")
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
        set(${prefix}_ERROR "${file}: not a sound Debian changelog (${rc}): ${warnings}" PARENT_SCOPE)
        return()
    endif()
    foreach(field Source Version Date Timestamp)
        if(NOT "\n${fields}" MATCHES "\n${field}: ([^\n]+)")
            set(${prefix}_ERROR "${file}: dpkg-parsechangelog gives no ${field} of the top entry" PARENT_SCOPE)
            return()
        endif()
        set(${field} "${CMAKE_MATCH_1}")
    endforeach()
    if(NOT "\n${fields}" MATCHES "\nChanges:\n[^\n]*\n \\.\n   \\* ")
        set(${prefix}_ERROR "${file}: the top entry (${Version}) lists no change ('  * ...')" PARENT_SCOPE)
        return()
    endif()
    # dpkg has checked the date; the day is the trailer's own, not UTC's.
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT Date MATCHES "^[A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(${prefix}_ERROR "${file}: the top entry's date '${Date}' is not as date -R gives it" PARENT_SCOPE)
        return()
    endif()
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    list(FIND months "${CMAKE_MATCH_2}" month)
    math(EXPR month "${month} + 1")
    foreach(part day month)
        string(LENGTH "${${part}}" digits)
        if(digits EQUAL 1)
            set(${part} "0${${part}}")
        endif()
    endforeach()
    set(${prefix}_PACKAGE "${Source}" PARENT_SCOPE)
    set(${prefix}_VERSION "${Version}" PARENT_SCOPE)
    set(${prefix}_DATE "${year}-${month}-${day}" PARENT_SCOPE)
    set(${prefix}_TIMESTAMP "${Timestamp}" PARENT_SCOPE)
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
# And so is every time in the packages (cmake/CPackProject.cmake.in).
set(MOTION_PINGPONG_SOURCE_DATE_EPOCH ${changelog_TIMESTAMP})
