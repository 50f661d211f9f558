# Tests of the ARM cross builds: the build attributes of the code for the board
# (PackageTests.cmake checks the board's package).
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
