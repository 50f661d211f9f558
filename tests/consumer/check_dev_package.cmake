# Checks the -dev package, motion-pingpong-dev: its fields, that it holds exactly the library's
# files (headers, modules and their archives, support library, CMake package, .pc files, copyright,
# changelog and the example project), its Multi-Arch field where cpack can write one,
# that its modules are the ones the build delivered, and that the program's package, where the
# build makes one, holds none of them. Extracts it into ROOT for the tests that use its content.
# The support library must hold exactly the units MEMBERS, which it leaves extracted in
# ROOT-members for the tests that look at their code.
# With CPACK given it makes the packages itself first, and then the -dev package must be alone.
# Run as: cmake [-DCPACK=<cpack>] -DDPKG_DEB=<dpkg-deb> -DDIR=<build folder> -DFILE=<-dev package file>
#               [-DPROGRAM_FILE=<program's package file>] -DVERSION=<version> -DARCH=<Debian architecture>
#               -DLIBDIR=<object code folder under /usr> -DHEADERS=<a,b,...> -DMODULES=<a,b,...>
#               -DSUPPORT=<support library file> -DAR=<ar> -DMEMBERS=<a.o,b.o,...> -DROOT=<folder>
#               -DEXAMPLES=<the example project's files, a,b,...> [-DMULTIARCH=<its Multi-Arch field>]
#               [-DTOOLCHAIN_FILE=<the toolchain file it ships beside its CMake package>]
#               -P check_dev_package.cmake
cmake_minimum_required(VERSION 3.18)
string(REPLACE "," ";" HEADERS "${HEADERS}")
string(REPLACE "," ";" MEMBERS "${MEMBERS}")
string(REPLACE "," ";" MODULES "${MODULES}")
string(REPLACE "," ";" EXAMPLES "${EXAMPLES}")
include(${CMAKE_CURRENT_LIST_DIR}/../package/deb.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/delivered_modules.cmake)
if(CPACK)
    deb_make_packages("${DIR}" "${FILE}")
endif()
set(deb "${DIR}/${FILE}")
if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "cpack -G DEB made no ${FILE}")
endif()
file(GLOB made RELATIVE "${DIR}" "${DIR}/*.deb")
list(SORT made)
set(expected_debs ${FILE} ${PROGRAM_FILE})
list(SORT expected_debs)
set(faults "")
if(NOT made STREQUAL expected_debs)
    string(APPEND faults "\n  cpack -G DEB made '${made}', not '${expected_debs}'")
endif()

set(expected_fields "Package: motion-pingpong-dev" "Version: ${VERSION}" "Architecture: ${ARCH}" "Section: libdevel")
if(MULTIARCH)
    list(APPEND expected_fields "Multi-Arch: ${MULTIARCH}")
endif()
deb_check_fields("${deb}" fields faults ${expected_fields})
if(NOT "\n${fields}" MATCHES "\nDepends: libc6-dev \\| libc-dev, libstdc\\+\\+-[0-9]+-dev \\| libstdc\\+\\+-dev\n")
    string(APPEND faults "\n  Depends is not the C and C++ libraries' -dev packages")
endif()
if(NOT "\n${fields}" MATCHES "\nDescription: object modules[^\n]+\n [^\n]")
    string(APPEND faults "\n  the Description field is not the -dev package's, with an extended description")
endif()

deb_contents("${deb}" contents)
set(expected "")
foreach(header IN LISTS HEADERS)
    list(APPEND expected ./usr/include/motion_pingpong/${header})
endforeach()
foreach(module IN LISTS MODULES)
    list(APPEND expected ./usr/${LIBDIR}/motion_pingpong/${module}.o ./usr/${LIBDIR}/motion_pingpong/lib${module}.a
        ./usr/${LIBDIR}/pkgconfig/motion_pingpong-${module}.pc)
endforeach()
list(APPEND expected ./usr/${LIBDIR}/motion_pingpong/${SUPPORT}
    ./usr/${LIBDIR}/cmake/motion_pingpong/motion_pingpongConfig.cmake
    ./usr/${LIBDIR}/cmake/motion_pingpong/motion_pingpongConfigVersion.cmake
    ./usr/share/doc/motion-pingpong-dev/copyright ./usr/share/doc/motion-pingpong-dev/changelog.gz)
if(TOOLCHAIN_FILE)
    list(APPEND expected ./usr/${LIBDIR}/cmake/motion_pingpong/${TOOLCHAIN_FILE})
endif()
foreach(example IN LISTS EXAMPLES)
    list(APPEND expected ./usr/share/doc/motion-pingpong-dev/examples/${example})
endforeach()
# The regular files, each as `-rw-r--r-- root/root SIZE DATE TIME PATH`.
string(REGEX MATCHALL "\n-[^\n]* \\./[^\n]*" lines "\n${contents}")
set(files "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\n-rw-r--r-- root/root ")
        string(APPEND faults "\n  not a root-owned 0644 file:${line}")
    endif()
    string(REGEX REPLACE "^.* (\\./[^ ]+)$" "\\1" path "${line}")
    list(APPEND files "${path}")
endforeach()
list(SORT files)
list(SORT expected)
if(NOT files STREQUAL expected)
    string(REPLACE ";" "\n    " files_shown "${files}")
    string(REPLACE ";" "\n    " expected_shown "${expected}")
    string(APPEND faults "\n  holds\n    ${files_shown}\n  instead of\n    ${expected_shown}")
endif()

file(REMOVE_RECURSE "${ROOT}")
# dpkg-deb makes the folder but not its parents, which no other test need have made yet.
file(MAKE_DIRECTORY "${ROOT}")
execute_process(COMMAND "${DPKG_DEB}" --extract "${deb}" "${ROOT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot extract ${deb}")
endif()
check_delivered_modules("${ROOT}/usr/${LIBDIR}/motion_pingpong" "${DIR}" "${MODULES}" faults)
# Each module's archive holds that module alone, the very file delivered.
foreach(module IN LISTS MODULES)
    set(archive "${ROOT}/usr/${LIBDIR}/motion_pingpong/lib${module}.a")
    execute_process(COMMAND "${AR}" t "${archive}" OUTPUT_VARIABLE members RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT members STREQUAL "${module}.o\n")
        string(APPEND faults "\n  lib${module}.a holds '${members}', not ${module}.o alone")
        continue()
    endif()
    file(REMOVE_RECURSE "${ROOT}-archive")
    file(MAKE_DIRECTORY "${ROOT}-archive")
    execute_process(COMMAND "${AR}" x "${archive}" WORKING_DIRECTORY "${ROOT}-archive" RESULT_VARIABLE rc)
    check_delivered_modules("${ROOT}-archive" "${DIR}" "${module}" faults)
    file(REMOVE_RECURSE "${ROOT}-archive")
endforeach()

set(support "${ROOT}/usr/${LIBDIR}/motion_pingpong/${SUPPORT}")
file(REMOVE_RECURSE "${ROOT}-members")
file(MAKE_DIRECTORY "${ROOT}-members")
execute_process(COMMAND "${AR}" t "${support}" OUTPUT_VARIABLE members RESULT_VARIABLE rc)
execute_process(COMMAND "${AR}" x "${support}" WORKING_DIRECTORY "${ROOT}-members" RESULT_VARIABLE rc_x)
if(NOT rc EQUAL 0 OR NOT rc_x EQUAL 0)
    string(APPEND faults "\n  ${AR} cannot read ${SUPPORT}")
else()
    string(REGEX REPLACE "\n$" "" members "${members}")
    string(REPLACE "\n" ";" members "${members}")
    list(SORT members)
    list(SORT MEMBERS)
    if(NOT members STREQUAL MEMBERS)
        string(APPEND faults "\n  ${SUPPORT} holds '${members}', not '${MEMBERS}'")
    endif()
endif()

if(PROGRAM_FILE)
    execute_process(COMMAND "${DPKG_DEB}" --contents "${DIR}/${PROGRAM_FILE}" OUTPUT_VARIABLE program_contents)
    if(program_contents MATCHES " \\./usr/(include|${LIBDIR})/")
        string(APPEND faults "\n  ${PROGRAM_FILE} holds files of the -dev package")
    endif()
endif()
if(faults)
    message(FATAL_ERROR "${FILE}:${faults}")
endif()
message(STATUS "${FILE} holds the library, and nothing else; extracted into ${ROOT}")
