# Stages `cmake --install` of the build twice in WORK: into WORK/stage, which stays, and into a
# folder then moved to WORK/moved, which no file of it was installed for. Checks the library's
# files of the staged tree: present, nothing else beside them, the modules the build delivered,
# and the CMake package and .pc files naming no absolute path of this machine (relocatable).
# Run as: cmake -DDIR=<build folder> -DWORK=<folder> -DSOURCE_DIR=<repository> -DPREFIX=<install prefix>
#               -DINCLUDEDIR=<headers' folder> -DLIBDIR=<object code folder> (both relative)
#               -DHEADERS=<a,b,...> -DMODULES=<a,b,...> -DSUPPORT=<support library file> -P stage_install.cmake
cmake_minimum_required(VERSION 3.18)
string(REPLACE "," ";" HEADERS "${HEADERS}")
string(REPLACE "," ";" MODULES "${MODULES}")
include(${CMAKE_CURRENT_LIST_DIR}/delivered_modules.cmake)
file(REMOVE_RECURSE "${WORK}")
foreach(place stage to-move)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${DIR}" --prefix "${WORK}/${place}"
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc TIMEOUT 120)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cmake --install ${DIR} --prefix ${WORK}/${place} failed (${rc}), given 120 s:\n${log}")
    endif()
endforeach()
file(RENAME "${WORK}/to-move" "${WORK}/moved")

set(stage "${WORK}/stage")
set(expected "")
foreach(header IN LISTS HEADERS)
    list(APPEND expected ${INCLUDEDIR}/motion_pingpong/${header})
endforeach()
foreach(module IN LISTS MODULES)
    list(APPEND expected ${LIBDIR}/motion_pingpong/${module}.o ${LIBDIR}/motion_pingpong/lib${module}.a
        ${LIBDIR}/pkgconfig/motion_pingpong-${module}.pc)
endforeach()
list(APPEND expected ${LIBDIR}/motion_pingpong/${SUPPORT}
    ${LIBDIR}/cmake/motion_pingpong/motion_pingpongConfig.cmake
    ${LIBDIR}/cmake/motion_pingpong/motion_pingpongConfigVersion.cmake)
# Every file in the library's folders, whoever else installs beside it.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${stage}"
    "${stage}/${INCLUDEDIR}/*" "${stage}/${LIBDIR}/*")
file(GLOB_RECURSE everything LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT everything)
list(JOIN everything "\n  " shown)
message(STATUS "staged install in ${stage}:\n  ${shown}")

set(faults "")
foreach(path IN LISTS expected)
    if(NOT path IN_LIST installed)
        string(APPEND faults "\n  not installed: ${path}")
    endif()
endforeach()
foreach(path IN LISTS installed)
    if(NOT path IN_LIST expected)
        string(APPEND faults "\n  installed, but not one of the library's files: ${path}")
    endif()
endforeach()
check_delivered_modules("${stage}/${LIBDIR}/motion_pingpong" "${DIR}" "${MODULES}" faults)
foreach(path IN LISTS installed)
    if(path MATCHES "\\.(cmake|pc)$")
        file(READ "${stage}/${path}" text)
        foreach(absolute "${WORK}" "${DIR}" "${SOURCE_DIR}" "${PREFIX}/")
            string(FIND "${text}" "${absolute}" at)
            if(NOT at EQUAL -1)
                string(APPEND faults "\n  ${path} names ${absolute}: it does not move with the install")
            endif()
        endforeach()
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "staged install:${faults}")
endif()
message(STATUS "the staged install holds the library's files, and ${WORK}/moved is a moved copy")
