# MOTION_PINGPONG_SANITIZERS (an option of the top CMakeLists.txt): builds every target under
# AddressSanitizer and UndefinedBehaviorSanitizer.

# What a test that preloads its own library into the program must put in front of it in
# LD_PRELOAD ("" or a path followed by ':'): a shared sanitizer runtime refuses to start
# unless it comes first in the initial library list.
set(MOTION_PINGPONG_SANITIZER_PRELOAD "")

if(MOTION_PINGPONG_SANITIZERS)
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_library(project_sanitizers INTERFACE)
    target_compile_options(project_sanitizers INTERFACE ${sanitizer_flags})
    target_link_options(project_sanitizers INTERFACE ${sanitizer_flags})
    # Each executable carries the runtime options, so that a report ends every process with
    # a status of its own, however the executable is started.
    target_sources(project_sanitizers INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp>)
    # Every target of the project links project_warnings, so the sanitizers reach them all from here.
    target_link_libraries(project_warnings INTERFACE project_sanitizers)

    # g++ links the shared runtime; clang++ links a static one into the executable, which is
    # always first.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
            OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${asan_runtime}" OR NOT EXISTS "${asan_runtime}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} reports no libasan.so (got \"${asan_runtime}\")")
        endif()
        set(MOTION_PINGPONG_SANITIZER_PRELOAD "${asan_runtime}:")
    endif()
endif()
