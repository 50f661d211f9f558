# Install rules, and the Debian package of the program made with `cpack -G DEB`.
include(GNUInstallDirs)

# Debian package names allow no underscore.
set(MOTION_PINGPONG_PACKAGE motion-pingpong)
set(MOTION_PINGPONG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MOTION_PINGPONG_PACKAGE})

install(TARGETS motion_pingpong RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${MOTION_PINGPONG_DOC_DIR})
# Debian keeps a package's licence under this name.
install(FILES LICENSE DESTINATION ${MOTION_PINGPONG_DOC_DIR} RENAME copyright)

# A dynamic cross build links Debian's ARMv7 libraries, which no ARMv6 board has: the board's
# package comes from the static build, or from a native build on the board.
if(CMAKE_CROSSCOMPILING AND NOT MOTION_PINGPONG_FULLY_STATIC)
    return()
endif()

set(CPACK_PACKAGE_NAME ${MOTION_PINGPONG_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "motion_pingpong developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "two processes taking turns over named semaphores, printing motion readings")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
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
endif()
include(CPack)
