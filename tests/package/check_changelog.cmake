# Reads changelogs good and broken with the build's own reader, cmake/Changelog.cmake (dpkg's
# parser), and checks what it finds in each: the version, date and time of the top entry, or the
# fault it names.
# Run as: cmake -DMODULE=<cmake/Changelog.cmake> -DDIR=<scratch folder> -P check_changelog.cmake
include("${MODULE}")

set(top "motion-pingpong (1.2.3) unstable; urgency=medium\n")
set(change "\n  * A change.\n\n")
set(trailer " -- Jane Doe <jane@example.org>  Mon, 4 Jan 2027 09:30:00 +0100\n")
set(older "\nmotion-pingpong (1.2.2) unstable; urgency=low\n\n  * Older.\n\n -- A B <a@b.org>  Sun, 03 Jan 2027 10:00:00 +0000\n")

file(MAKE_DIRECTORY "${DIR}")
set(faults "")
set(index 0)
# One case: its name, the changelog's text, and either "OK VERSION DATE [TIMESTAMP]" or
# "ERROR <text the message holds>".
function(check_case name text expected)
    math(EXPR index "${index} + 1")
    set(index ${index} PARENT_SCOPE)
    set(file "${DIR}/changelog-${index}")
    file(WRITE "${file}" "${text}")
    motion_pingpong_read_changelog("${file}" got)
    if(expected MATCHES "^OK ([^ ]+) ([^ ]+)( [0-9]+)?$")
        set(want "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
        set(want_time "${CMAKE_MATCH_3}")
        string(STRIP "${want_time}" want_time)
        if(NOT got_ERROR STREQUAL "" OR NOT "${got_VERSION} ${got_DATE}" STREQUAL want
           OR NOT got_PACKAGE STREQUAL "motion-pingpong"
           OR (want_time AND NOT got_TIMESTAMP STREQUAL want_time)
           OR NOT got_TIMESTAMP MATCHES "^[0-9]+$")
            string(APPEND faults "\n  ${name}: wanted motion-pingpong ${want}, got "
                                 "'${got_PACKAGE} ${got_VERSION} ${got_DATE}' at '${got_TIMESTAMP}', error '${got_ERROR}'")
        endif()
    else()
        string(REGEX REPLACE "^ERROR " "" want "${expected}")
        string(FIND "${got_ERROR}" "${want}" at)
        if(at EQUAL -1 OR NOT "${got_VERSION}${got_DATE}" STREQUAL "")
            string(APPEND faults "\n  ${name}: wanted an error with '${want}', got error '${got_ERROR}', "
                                 "version '${got_VERSION}', date '${got_DATE}'")
        endif()
    endif()
    set(faults "${faults}" PARENT_SCOPE)
endfunction()

# The time is the trailer's: 09:30 at +0100 is 08:30 UTC, 1799051400.
check_case("one entry" "${top}${change}${trailer}" "OK 1.2.3 2027-01-04 1799051400")
check_case("newest of two entries" "${top}${change}${trailer}${older}" "OK 1.2.3 2027-01-04")
check_case("two-digit day, December"
    "${top}${change} -- A B <a@b.org>  Thu, 31 Dec 2026 23:59:59 -0500\n" "OK 1.2.3 2026-12-31")
check_case("Debian revision kept"
    "motion-pingpong (1.2.3-1) unstable; urgency=medium\n${change}${trailer}" "OK 1.2.3-1 2027-01-04")
check_case("empty file" "" "ERROR found end of file where expected first heading")
check_case("top line without urgency"
    "motion-pingpong (1.2.3) unstable\n${change}${trailer}" "ERROR expected first heading")
check_case("top line without parentheses"
    "motion-pingpong 1.2.3 unstable; urgency=medium\n${change}${trailer}"
    "ERROR badly formatted heading line")
check_case("no trailer at all" "${top}${change}" "ERROR found end of file where expected more change data or trailer")
check_case("the only trailer is the next entry's" "${top}${change}${older}"
    "ERROR found start of entry where expected more change data or trailer")
check_case("no change listed" "${top}\n${trailer}" "ERROR found trailer where expected start of change data")
check_case("one blank before the date"
    "${top}${change} -- Jane Doe <jane@example.org> Mon, 4 Jan 2027 09:30:00 +0100\n"
    "ERROR badly formatted trailer line")
check_case("no address" "${top}${change} -- Jane Doe  Mon, 4 Jan 2027 09:30:00 +0100\n"
    "ERROR badly formatted trailer line")
check_case("month as a number" "${top}${change} -- Jane Doe <jane@example.org>  Mon, 4 01 2027 09:30:00 +0100\n"
    "ERROR invalid abbreviated month name '01'")
check_case("no time zone" "${top}${change} -- Jane Doe <jane@example.org>  Mon, 4 Jan 2027 09:30:00\n"
    "ERROR badly formatted trailer line")

file(REMOVE_RECURSE "${DIR}")
if(faults)
    message(FATAL_ERROR "the changelog reader is wrong:${faults}")
endif()
message(STATUS "${index} changelogs read as expected")
