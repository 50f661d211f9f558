# Finds the cross compilers of MOTION_PINGPONG_TRIPLE on PATH, or stops the configure naming the package.
# The cross compilers, looked up on PATH with nothing cached: without them the configure must
# stop here, before CMake finds the host's strip, ar, readelf and objcopy and caches them for
# this folder, where they would stay once the compilers are installed.
string(REPLACE ":" ";" motion_pingpong_path "$ENV{PATH}")
foreach(motion_pingpong_tool C:gcc CXX:g++)
    string(REGEX REPLACE ":.*" "" motion_pingpong_lang ${motion_pingpong_tool})
    string(REGEX REPLACE ".*:" "${MOTION_PINGPONG_TRIPLE}-" motion_pingpong_tool ${motion_pingpong_tool})
    set(CMAKE_${motion_pingpong_lang}_COMPILER)
    foreach(motion_pingpong_dir IN LISTS motion_pingpong_path)
        if(NOT CMAKE_${motion_pingpong_lang}_COMPILER AND EXISTS "${motion_pingpong_dir}/${motion_pingpong_tool}")
            set(CMAKE_${motion_pingpong_lang}_COMPILER "${motion_pingpong_dir}/${motion_pingpong_tool}")
        endif()
    endforeach()
    if(NOT CMAKE_${motion_pingpong_lang}_COMPILER)
        # Debian's g++ cross package brings the gcc one.
        message(FATAL_ERROR "${motion_pingpong_tool}, a cross compiler of this build, is not on PATH: "
                            "install Debian's package g++-${MOTION_PINGPONG_TRIPLE}, then configure this "
                            "folder again.")
    endif()
endforeach()
