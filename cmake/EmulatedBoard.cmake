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

# The guest boots the package that package_holds_the_program has just made and checked, in the
# build folder: what is booted is what is shipped, and cpack runs once.
add_test(NAME board_boot
    COMMAND ${board_source_dir}/boot.sh --cache ${board_dir}/cache --deb-dir ${PROJECT_BINARY_DIR}
            --helper $<TARGET_FILE:board_run> --log ${board_console})
set_tests_properties(board_boot PROPERTIES
    FIXTURES_REQUIRED motion_pingpong_package FIXTURES_SETUP board_console LABELS board
    SKIP_RETURN_CODE 77 TIMEOUT 400)

motion_pingpong_test(board_tests SOURCES ${board_source_dir}/board_test.cpp LINK transcript
    PROPERTIES FIXTURES_REQUIRED board_console LABELS board SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
               ENVIRONMENT MOTION_PINGPONG_BOARD_CONSOLE=${board_console})
