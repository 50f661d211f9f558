# Makes the Debian package with cpack in the build folder and checks its fields and contents
# with dpkg-deb: the stripped program in /usr/bin, its manual page, the copyright file and the
# changelog (the repository's, compressed), no developers' document, and for a static program no
# library needed and lintian told why.
# Run as: cmake -DCPACK=<cpack> -DDPKG_DEB=<dpkg-deb> -DREADELF=<readelf> -DSTRIP=<strip>
#               -DDIR=<build folder> -DFILE=<package file name> -DVERSION=<version>
#               -DARCH=<Debian architecture> -DSTATIC=<ON if the program is static>
#               -DPROGRAM=<built program> -DGZIP=<gzip> -DCHANGELOG=<the repository's changelog>
#               -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)
deb_make_packages("${DIR}" "${FILE}")
set(deb "${DIR}/${FILE}")

set(faults "")
deb_check_fields("${deb}" fields faults "Package: motion-pingpong" "Version: ${VERSION}" "Architecture: ${ARCH}")
if(NOT "\n${fields}" MATCHES "\nDescription: [^\n]+\n [^\n]")
    string(APPEND faults "\n  the Description field has no extended description")
endif()
if(STATIC)
    foreach(field Depends Pre-Depends Recommends)
        if("\n${fields}" MATCHES "\n${field}:")
            string(APPEND faults "\n  has a ${field} field, but the static program needs no package")
        endif()
    endforeach()
elseif(NOT "\n${fields}" MATCHES "\nDepends: [^\n]*libc6")
    string(APPEND faults "\n  no Depends on libc6, which the dynamic program loads")
endif()

deb_contents("${deb}" contents)
set(paths ./usr/bin/motion_pingpong ./usr/share/man/man1/motion_pingpong.1.gz
    ./usr/share/doc/motion-pingpong/copyright ./usr/share/doc/motion-pingpong/changelog.gz)
if(STATIC)
    list(APPEND paths ./usr/share/lintian/overrides/motion-pingpong)
endif()
foreach(path IN LISTS paths)
    string(FIND "${contents}" " ${path}\n" at)
    if(at EQUAL -1)
        string(APPEND faults "\n  no ${path}")
    endif()
endforeach()
# The documents of the package's folder are the user's: the README and doc/ are for building it.
string(REGEX MATCHALL " \\./usr/share/doc/motion-pingpong/[^\n]*[^/\n]\n" doc_files "${contents}")
foreach(doc_file IN LISTS doc_files)
    if(NOT doc_file MATCHES "/(copyright|changelog\\.gz)\n$")
        string(STRIP "${doc_file}" doc_file)
        string(APPEND faults "\n  ${doc_file} is not a user's document")
    endif()
endforeach()
if(NOT "\n${contents}" MATCHES "\n-rwxr-xr-x [^\n]* \\./usr/bin/motion_pingpong\n")
    string(APPEND faults "\n  /usr/bin/motion_pingpong is not mode 0755")
endif()

# The packaged program is the one built and tested here, stripped, and a static one loads no
# library.
set(tree "${DIR}/package-check")
file(REMOVE_RECURSE "${tree}")
execute_process(COMMAND "${DPKG_DEB}" --extract "${deb}" "${tree}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot extract ${deb}")
endif()
# The packaged changelog is the repository's, byte for byte.
set(packaged_changelog "${tree}/usr/share/doc/motion-pingpong/changelog.gz")
if(EXISTS "${packaged_changelog}")
    execute_process(COMMAND "${GZIP}" -dc "${packaged_changelog}" OUTPUT_VARIABLE unpacked RESULT_VARIABLE rc)
    file(READ "${CHANGELOG}" source_changelog)
    if(NOT rc EQUAL 0 OR NOT unpacked STREQUAL source_changelog)
        string(APPEND faults "\n  changelog.gz is not ${CHANGELOG}")
    endif()
endif()
set(packaged "${tree}/usr/bin/motion_pingpong")
if(EXISTS "${packaged}")
    set(stripped "${tree}/built_program_stripped")
    execute_process(COMMAND "${STRIP}" -o "${stripped}" "${PROGRAM}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${STRIP} cannot strip a copy of ${PROGRAM}")
    endif()
    file(SHA256 "${packaged}" packaged_sum)
    file(SHA256 "${stripped}" stripped_sum)
    if(NOT packaged_sum STREQUAL stripped_sum)
        string(APPEND faults "\n  /usr/bin/motion_pingpong is not ${PROGRAM} stripped")
    endif()
    execute_process(COMMAND "${READELF}" --program-headers --dynamic "${packaged}" OUTPUT_VARIABLE headers)
    if(STATIC AND headers MATCHES "INTERP|NEEDED")
        string(APPEND faults "\n  /usr/bin/motion_pingpong is dynamically linked")
    endif()
endif()
file(REMOVE_RECURSE "${tree}")

if(faults)
    message(FATAL_ERROR "${FILE}:${faults}")
endif()
message(STATUS "${FILE} holds the program and its documents")
