# Runs lintian on a Debian package and fails on any error or warning it reports (its own
# --fail-on), and on any override shipped without a comment that gives its reason.
# Run as: cmake -DLINTIAN=<lintian> -DDEB=<package file> -P check_lintian.cmake
if(NOT EXISTS "${DEB}")
    message(FATAL_ERROR "no package ${DEB} to check")
endif()
execute_process(COMMAND "${LINTIAN}" --fail-on error,warning "${DEB}" RESULT_VARIABLE rc)
set(faults "")
if(NOT rc EQUAL 0)
    string(APPEND faults "\n  lintian --fail-on error,warning ended with status ${rc}")
endif()

# The overridden tags, each shown after the comment of its override as N: lines. lintian's
# exit status means nothing here: it counts the overridden errors too.
execute_process(COMMAND "${LINTIAN}" --show-overrides "${DEB}" OUTPUT_VARIABLE overrides ERROR_QUIET)
message(STATUS "lintian --show-overrides ${DEB}:\n${overrides}")
string(REPLACE "\n" ";" lines "${overrides}")
set(previous "")
foreach(line IN LISTS lines)
    if(line MATCHES "^O: " AND NOT previous MATCHES "^N: ")
        string(APPEND faults "\n  override without a reason: ${line}")
    endif()
    set(previous "${line}")
endforeach()
if(faults)
    message(FATAL_ERROR "lintian on ${DEB}:${faults}")
endif()
