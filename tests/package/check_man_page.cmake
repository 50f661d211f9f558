# Renders the manual page with man as lintian does, fails on any warning, and checks that the
# rendered page has every section a user looks for and the facts they need.
# Run as: cmake -DMAN=<man> -DPAGE=<manual page source> -DDATE=<release date, YYYY-MM-DD>
#               -DVERSION=<project version> -P check_man_page.cmake
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANROFFSEQ} "")
set(ENV{MANWIDTH} 80)
execute_process(COMMAND "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${PAGE}"
    OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${PAGE} (status ${rc}) warns:\n${warnings}")
endif()

# In the C locale groff writes plain ASCII hyphens, as the texts below have them.
set(ENV{LC_ALL} C)
set(ENV{MANPAGER} cat)
execute_process(COMMAND "${MAN}" -l "${PAGE}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "man -l ${PAGE} failed with status ${rc}")
endif()
# Line breaks and justification do not matter, only the words.
string(REGEX REPLACE "[ \n]+" " " flat "${text}")

set(faults "")
foreach(expected
        "NAME motion_pingpong - two processes taking turns"
        "SYNOPSIS motion_pingpong"
        "DESCRIPTION" "OUTPUT" "EXIT STATUS" "DIAGNOSTICS" "FILES"
        "NAMES LEFT BY AN INTERRUPTED RUN" "BUILD OPTION" "SEE ALSO"
        "FORKED CHILD" "Parent says: TIME TO TERMINATE!" "Destructor for /semaphore Called by: PARENT"
        "Error opening: EEXIST" "motion_pingpong: cannot write standard output:"
        "/dev/shm/sem.semaphore" "/dev/shm/sem.state"
        "rm -f /dev/shm/sem.semaphore /dev/shm/sem.state" "pgrep -x motion_pingpong prints nothing"
        "/dev/shm/sem.XXXXXX"
        "-DMOTION_PINGPONG_YIELD=ON"
        # The footer: the version and the date of the changelog's top entry.
        "motion_pingpong ${VERSION} ${DATE}")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
        string(APPEND faults "\n  no '${expected}'")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "the manual page ${PAGE} rendered:\n${text}\nlacks:${faults}")
endif()
