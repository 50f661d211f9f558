# Tests of what `cmake --install` and `cpack -G DEB` deliver: the manual page, the package's
# fields and contents, and lintian's verdict on the package.
set(check_dir ${PROJECT_SOURCE_DIR}/tests)

# The changelog: the reader on good and broken entries, and a configure that refuses a top entry
# that is not project(VERSION). Neither needs the target, so the native builds run them alone.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME changelog_reader_takes_the_top_entry
        COMMAND ${CMAKE_COMMAND} -DMODULE=${PROJECT_SOURCE_DIR}/cmake/Changelog.cmake
                -DDIR=${PROJECT_BINARY_DIR}/changelog-reader-check -P ${check_dir}/check_changelog.cmake)
    add_test(NAME configure_refuses_a_changelog_of_another_version
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DDIR=${PROJECT_BINARY_DIR}/changelog-version-check
                -DVERSION=${PROJECT_VERSION} -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
                -P ${check_dir}/check_changelog_version.cmake)
endif()

find_program(MOTION_PINGPONG_MAN man)
if(MOTION_PINGPONG_MAN)
    add_test(NAME man_page_renders_without_warnings
        COMMAND ${CMAKE_COMMAND} -DMAN=${MOTION_PINGPONG_MAN} -DPAGE=${MOTION_PINGPONG_MAN_PAGE}
                -DDATE=${MOTION_PINGPONG_RELEASE_DATE} -DVERSION=${PROJECT_VERSION}
                -P ${check_dir}/check_man_page.cmake)
else()
    message(STATUS "no man: the manual page test is left out")
endif()

# Builds that make no package (the dynamic cross build) or cannot name its file have no more.
if(NOT MOTION_PINGPONG_PACKAGE_FILE)
    return()
endif()
find_program(MOTION_PINGPONG_DPKG_DEB dpkg-deb)
if(NOT MOTION_PINGPONG_DPKG_DEB)
    message(WARNING "no dpkg-deb: the package tests are left out")
    return()
endif()
add_test(NAME package_holds_the_program
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DDPKG_DEB=${MOTION_PINGPONG_DPKG_DEB}
            -DREADELF=${CMAKE_READELF} -DSTRIP=${CMAKE_STRIP} -DDIR=${PROJECT_BINARY_DIR}
            -DFILE=${MOTION_PINGPONG_PACKAGE_FILE} -DVERSION=${PROJECT_VERSION}
            -DARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} -DSTATIC=${MOTION_PINGPONG_FULLY_STATIC}
            -DPROGRAM=$<TARGET_FILE:motion_pingpong> -DGZIP=${MOTION_PINGPONG_GZIP}
            -DCHANGELOG=${MOTION_PINGPONG_CHANGELOG} -P ${check_dir}/check_package.cmake)
# cpack builds the project before it packs: no other test may be running a file it rewrites.
set_tests_properties(package_holds_the_program PROPERTIES
    RUN_SERIAL TRUE FIXTURES_SETUP motion_pingpong_package)

find_program(MOTION_PINGPONG_LINTIAN lintian)
if(MOTION_PINGPONG_LINTIAN)
    # Reads the package the test above made, so it runs after it and needs no serial run.
    add_test(NAME package_is_lintian_clean
        COMMAND ${CMAKE_COMMAND} -DLINTIAN=${MOTION_PINGPONG_LINTIAN}
                -DDEB=${PROJECT_BINARY_DIR}/${MOTION_PINGPONG_PACKAGE_FILE}
                -P ${check_dir}/check_lintian.cmake)
    set_tests_properties(package_is_lintian_clean PROPERTIES FIXTURES_REQUIRED motion_pingpong_package)
else()
    message(STATUS "no lintian: the package is not checked with it")
endif()
