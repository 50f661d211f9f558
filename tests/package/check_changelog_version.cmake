# Configures a copy of the source tree whose changelog's top entry is another version than
# project(VERSION), as after a version bump without a changelog entry, and expects configure to
# fail with a message that names both versions.
# Run as: cmake -DSOURCE=<source tree> -DDIR=<scratch folder> -DVERSION=<project version>
#               -DGENERATOR=<CMake generator> -DCXX=<C++ compiler> -P check_changelog_version.cmake
file(REMOVE_RECURSE "${DIR}")
set(copy "${DIR}/source")
file(MAKE_DIRECTORY "${copy}")
# Everything but build folders, which may be large, and the repository's history.
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*" "${SOURCE}/.*")
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(build.*|\\.git|\\.|\\.\\.)$")
        file(COPY "${SOURCE}/${entry}" DESTINATION "${copy}")
    endif()
endforeach()

set(changelog "${copy}/cmake/debian/changelog")
file(READ "${changelog}" text)
set(stale "0.0.1")
string(REGEX REPLACE "^([^ ]+) \\(${VERSION}\\)" "\\1 (${stale})" bumped "${text}")
if(bumped STREQUAL text)
    message(FATAL_ERROR "the changelog's top line is not for version ${VERSION}:\n${text}")
endif()
file(WRITE "${changelog}" "${bumped}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${copy}" -B "${DIR}/build" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
            -DMOTION_PINGPONG_TESTS=OFF -DMOTION_PINGPONG_BENCH=OFF
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${DIR}")
set(expected "the top entry is version ${stale}, but project(VERSION) is ${VERSION}")
string(REGEX REPLACE "[ \n]+" " " flat "${log}")
string(FIND "${flat}" "${expected}" at)
if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "configure with a changelog at ${stale} (status ${rc}) did not fail with "
                        "'${expected}':\n${log}")
endif()
message(STATUS "configure refused the changelog at ${stale}: ${expected}")
