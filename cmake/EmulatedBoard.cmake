# The board test of the static build: the package as cpack makes it, booted in an emulated
# Raspberry Pi Zero (one ARM1176 core, Debian's own kernel for it) that runs the cases; the
# checking tests, all labelled board, read the serial console that the one boot writes.
if(NOT CMAKE_CROSSCOMPILING OR NOT MOTION_PINGPONG_FULLY_STATIC)
    return()
endif()

set(board_source_dir ${PROJECT_SOURCE_DIR}/tests/board)
set(board_dir ${PROJECT_BINARY_DIR}/board)
set(board_console ${board_dir}/console.log)

# Runs inside the guest, so it is linked static like the program.
add_executable(board_run ${board_source_dir}/board_run.cpp)
target_link_libraries(board_run PRIVATE project_warnings)

add_executable(board_tests ${board_source_dir}/board_test.cpp)
target_link_libraries(board_tests PRIVATE project_warnings transcript GTest::gtest_main)

# The package, made into a folder of its own so that the package test's file stays apart.
add_test(NAME board_package
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${board_dir}/package
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
# cpack builds the project before it packs: no other test may be running a file it rewrites.
set_tests_properties(board_package PROPERTIES RUN_SERIAL TRUE FIXTURES_SETUP board_package LABELS board)

add_test(NAME board_boot
    COMMAND ${board_source_dir}/boot.sh --cache ${board_dir}/cache --deb-dir ${board_dir}/package
            --helper $<TARGET_FILE:board_run> --log ${board_console})
set_tests_properties(board_boot PROPERTIES
    FIXTURES_REQUIRED board_package FIXTURES_SETUP board_console LABELS board
    SKIP_RETURN_CODE 77 TIMEOUT 400)

# Its cases have a name generator: CTest's names need not carry the printed parameter.
gtest_discover_tests(board_tests NO_PRETTY_VALUES PROPERTIES
    FIXTURES_REQUIRED board_console LABELS board SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    ENVIRONMENT MOTION_PINGPONG_BOARD_CONSOLE=${board_console})
