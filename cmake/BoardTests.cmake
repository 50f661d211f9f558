# Tests of the ARM cross builds: the build attributes of the code for the board, and the
# board's package.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# CMake finds the toolchain's readelf itself, but does not document that it does.
if(NOT CMAKE_READELF)
    find_program(CMAKE_READELF NAMES ${CMAKE_CXX_LIBRARY_ARCHITECTURE}-readelf readelf REQUIRED)
endif()
set(check_attributes ${PROJECT_SOURCE_DIR}/tests/check_arm_attributes.cmake)
if(MOTION_PINGPONG_FULLY_STATIC)
    add_test(NAME static_program_has_no_armv7_code
        COMMAND ${CMAKE_COMMAND} -DMODE=program -DREADELF=${CMAKE_READELF}
                -DPROGRAM=$<TARGET_FILE:motion_pingpong> -P ${check_attributes})

    find_program(MOTION_PINGPONG_DPKG_DEB dpkg-deb)
    if(MOTION_PINGPONG_DPKG_DEB)
        add_test(NAME package_holds_the_static_program
            COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DDPKG_DEB=${MOTION_PINGPONG_DPKG_DEB}
                    -DREADELF=${CMAKE_READELF} -DDIR=${PROJECT_BINARY_DIR}
                    -DFILE=${MOTION_PINGPONG_PACKAGE}_${PROJECT_VERSION}_armhf.deb
                    -DVERSION=${PROJECT_VERSION} -DPROGRAM=$<TARGET_FILE:motion_pingpong>
                    -P ${PROJECT_SOURCE_DIR}/tests/check_package.cmake)
        # cpack builds the project before it packs: no other test may be running a file it rewrites.
        set_tests_properties(package_holds_the_static_program PROPERTIES RUN_SERIAL TRUE)
    else()
        message(WARNING "no dpkg-deb: the package test is left out")
    endif()
else()
    # Every unit of the program: the object libraries and the program's own main unit.
    set(objects_file ${PROJECT_BINARY_DIR}/arm_attribute_objects.txt)
    set(units)
    foreach(target IN LISTS MOTION_PINGPONG_OBJECT_LIBRARIES ITEMS motion_pingpong)
        list(APPEND units $<TARGET_OBJECTS:${target}>)
    endforeach()
    file(GENERATE OUTPUT ${objects_file} CONTENT "$<JOIN:${units},\n>\n")
    add_test(NAME objects_are_armv6_vfpv2_hard_float
        COMMAND ${CMAKE_COMMAND} -DMODE=objects -DREADELF=${CMAKE_READELF}
                -DOBJECTS_FILE=${objects_file} -P ${check_attributes})

    # Debian's armhf start-up files are ARMv7 Thumb-2, so the check must find them in a
    # program linked with them: this proves it catches ARMv7 code.
    add_test(NAME armv7_code_is_caught_in_a_debian_armhf_program
        COMMAND ${CMAKE_COMMAND} -DMODE=program -DREADELF=${CMAKE_READELF}
                -DPROGRAM=$<TARGET_FILE:motion_pingpong> -P ${check_attributes})
    set_tests_properties(armv7_code_is_caught_in_a_debian_armhf_program PROPERTIES
        PASS_REGULAR_EXPRESSION "ARMv7 or other non-ARMv6 code, Tag_CPU_arch 'v7'")
endif()
