# Install rules of the program, and the Debian packages that `cpack` makes (the -dev one with Install.cmake).
include(GNUInstallDirs)

# Debian package names allow no underscore.
set(MOTION_PINGPONG_PACKAGE motion-pingpong)
set(MOTION_PINGPONG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MOTION_PINGPONG_PACKAGE})
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)

# Writes SOURCE, with @VARIABLE@ references filled in (or as it is, with COPYONLY), to DESTINATION
# compressed as Debian wants it: gzip -9 without a name or a time stamp, so that the same input
# gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
mark_as_advanced(GZIP_EXECUTABLE)
function(motion_pingpong_configure_gzip source destination)
    get_filename_component(name ${destination} NAME_WLE)
    if("COPYONLY" IN_LIST ARGN)
        configure_file(${source} ${packaging_dir}/${name} COPYONLY)
    else()
        configure_file(${source} ${packaging_dir}/${name} @ONLY)
    endif()
    execute_process(COMMAND ${GZIP_EXECUTABLE} -9nc ${packaging_dir}/${name}
        OUTPUT_FILE ${destination} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${packaging_dir}/${name}")
    endif()
endfunction()

# The release history: its top entry is this version, and dates the manual page.
include(${CMAKE_CURRENT_LIST_DIR}/Changelog.cmake)

# The manual page, also checked by the tests in its uncompressed form.
set(MOTION_PINGPONG_MAN_PAGE ${packaging_dir}/motion_pingpong.1)
motion_pingpong_configure_gzip(${PROJECT_SOURCE_DIR}/doc/motion_pingpong.1.in ${MOTION_PINGPONG_MAN_PAGE}.gz)

# A package made by its own upstream is native to Debian, whose changelog is then changelog.gz.
motion_pingpong_configure_gzip(${MOTION_PINGPONG_CHANGELOG} ${packaging_dir}/changelog.gz COPYONLY)

# The licence in the machine-readable form of Debian's copyright file, made from LICENSE so that
# the two cannot disagree. Debian calls the MIT licence of LICENSE "Expat".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" licence_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
file(WRITE ${packaging_dir}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${copyright_holder}\n"
    "License: Expat\n"
    "${licence_text}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(TARGETS motion_pingpong RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MOTION_PINGPONG_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user's documents only: the manual page above, the copyright file and the changelog; the
# repository's README and doc/ are for those who build it.
install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
    DESTINATION ${MOTION_PINGPONG_DOC_DIR})
if(MOTION_PINGPONG_FULLY_STATIC)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/static.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${MOTION_PINGPONG_PACKAGE})
endif()

# Every Debian package carries the copyright and changelog, the -dev package (Install.cmake) too.
install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEV_PACKAGE_NAME} COMPONENT dev)

# The packages a build makes, one a component: the program's (program) and the -dev package (dev,
# Install.cmake). A dynamic cross build links Debian's ARMv7 libraries, which no ARMv6 board has,
# so it makes the -dev package alone, whose modules are the board's hard-float ARMv6 code; the
# board's program package comes from the static build (or a native build on the board), whose
# softfp modules are not the board's ABI, so it makes the program's alone.
if(CMAKE_CROSSCOMPILING AND NOT MOTION_PINGPONG_FULLY_STATIC)
    set(CPACK_COMPONENTS_ALL dev)
elseif(MOTION_PINGPONG_FULLY_STATIC)
    set(CPACK_COMPONENTS_ALL program)
else()
    set(CPACK_COMPONENTS_ALL program dev)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${MOTION_PINGPONG_PACKAGE})

set(CPACK_PACKAGE_NAME ${MOTION_PINGPONG_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MOTION_PINGPONG_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "two processes taking turns over named semaphores, printing motion readings")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/description.txt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
if(MOTION_PINGPONG_FULLY_STATIC)
    # Needs no library, so no Depends line.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
if(CMAKE_CROSSCOMPILING)
    # CPack would name the build machine's architecture; armhf is Raspbian's, and a static
    # ARMv6 program runs on every board of it.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
else()
    find_program(DPKG_EXECUTABLE dpkg)
    mark_as_advanced(DPKG_EXECUTABLE)
    if(DPKG_EXECUTABLE)
        execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
            OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
# CPack would put the one summary before each component's description: each brings its own.
file(READ ${CPACK_PACKAGE_DESCRIPTION_FILE} CPACK_DEBIAN_PROGRAM_DESCRIPTION)
string(PREPEND CPACK_DEBIAN_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# Reproducible packages: the release's time in every archive, and every package rebuilt with
# dpkg-deb, modes made the same whatever the umask, the -dev packages with their Multi-Arch field
# (CPACK_POST_BUILD_SCRIPTS needs CMake 3.19: an older cpack leaves the umask's modes and the field).
find_program(DPKG_DEB_EXECUTABLE dpkg-deb)
mark_as_advanced(DPKG_DEB_EXECUTABLE)
set(MOTION_PINGPONG_MULTIARCH_PACKAGES ${CPACK_DEBIAN_DEV_PACKAGE_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in ${packaging_dir}/CPackProject.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/RebuildPackages.cmake.in ${packaging_dir}/RebuildPackages.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${packaging_dir}/CPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${packaging_dir}/RebuildPackages.cmake)
# A plain `cpack` makes the Debian package, and only it; -G still chooses another.
if(NOT CPACK_GENERATOR)
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)

# The files `cpack -G DEB` makes, for the tests of the packages; empty where dpkg cannot say or
# the build makes no such package.
set(MOTION_PINGPONG_PACKAGE_FILE)
set(MOTION_PINGPONG_DEV_PACKAGE_FILE)
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    if(program IN_LIST CPACK_COMPONENTS_ALL)
        set(MOTION_PINGPONG_PACKAGE_FILE
            ${MOTION_PINGPONG_PACKAGE}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
    endif()
    if(dev IN_LIST CPACK_COMPONENTS_ALL)
        set(MOTION_PINGPONG_DEV_PACKAGE_FILE
            ${CPACK_DEBIAN_DEV_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
    endif()
endif()
