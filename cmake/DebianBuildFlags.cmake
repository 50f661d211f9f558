# Debian's hardening flags for the optimised builds (the release and package builds, PC and board),
# as dpkg-buildflags gives them for the architecture the build is for: hardening=+all.
# MOTION_PINGPONG_HARDENING_FLAGS then lists what was added, for the configure's log and the tests.
set(MOTION_PINGPONG_HARDENING_FLAGS "")
# _FORTIFY_SOURCE needs optimisation, and the unoptimised builds are the tools' own (coverage,
# mutants, sanitizers): only the optimised build types are hardened.
if(NOT MOTION_PINGPONG_HARDENING OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
endif()
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
find_program(DPKG_ARCHITECTURE_EXECUTABLE dpkg-architecture)
mark_as_advanced(DPKG_BUILDFLAGS_EXECUTABLE DPKG_ARCHITECTURE_EXECUTABLE)
if(NOT DPKG_BUILDFLAGS_EXECUTABLE OR NOT DPKG_ARCHITECTURE_EXECUTABLE)
    message(WARNING "no dpkg-buildflags: this ${CMAKE_BUILD_TYPE} build is not hardened "
                    "(install Debian's package dpkg-dev, or set MOTION_PINGPONG_HARDENING=OFF)")
    return()
endif()

# The architecture: the compiler's, which dpkg-architecture names from its -dumpmachine.
execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_CXX_COMPILER}
                        ${DPKG_ARCHITECTURE_EXECUTABLE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE motion_pingpong_deb_arch ERROR_VARIABLE motion_pingpong_error
    RESULT_VARIABLE motion_pingpong_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(MOTION_PINGPONG_TRIPLE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_CXX_COMPILER}
                            ${DPKG_ARCHITECTURE_EXECUTABLE} -t ${MOTION_PINGPONG_TRIPLE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE motion_pingpong_deb_arch ERROR_VARIABLE motion_pingpong_error
        RESULT_VARIABLE motion_pingpong_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT motion_pingpong_rc EQUAL 0 OR NOT motion_pingpong_error STREQUAL "" OR motion_pingpong_deb_arch STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture cannot name the Debian architecture of ${CMAKE_CXX_COMPILER}:\n"
                        "${motion_pingpong_error}")
endif()

# The project sets its own optimisation and folder maps (CMakeLists.txt), and Debian's -g is for
# debug packages, which it does not make: dpkg-buildflags leaves those out and gives the rest.
set(motion_pingpong_env DEB_HOST_ARCH=${motion_pingpong_deb_arch}
    "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
    "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" DEB_BUILD_OPTIONS= DEB_CPPFLAGS_APPEND= DEB_CXXFLAGS_APPEND=
    DEB_LDFLAGS_APPEND= CPPFLAGS= CXXFLAGS= LDFLAGS=)
foreach(motion_pingpong_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${motion_pingpong_env}
                            ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${motion_pingpong_kind}
        OUTPUT_VARIABLE motion_pingpong_flags ERROR_VARIABLE motion_pingpong_error
        RESULT_VARIABLE motion_pingpong_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT motion_pingpong_rc EQUAL 0 OR NOT motion_pingpong_error STREQUAL "")
        message(FATAL_ERROR "dpkg-buildflags --get ${motion_pingpong_kind} failed:\n${motion_pingpong_error}")
    endif()
    separate_arguments(motion_pingpong_flags UNIX_COMMAND "${motion_pingpong_flags}")
    if(motion_pingpong_kind STREQUAL "LDFLAGS")
        add_link_options(${motion_pingpong_flags})
    else()
        add_compile_options(${motion_pingpong_flags})
    endif()
    list(APPEND MOTION_PINGPONG_HARDENING_FLAGS ${motion_pingpong_flags})
endforeach()
list(JOIN MOTION_PINGPONG_HARDENING_FLAGS " " motion_pingpong_flags)
message(STATUS "Debian's hardening flags for ${motion_pingpong_deb_arch} (dpkg-buildflags): ${motion_pingpong_flags}")
