# Sets `reading` to the two lines of every reading, as tests/harness/transcript.h, the one place,
# spells them; included by the scripts that check programs built against the modules.
set(reading "")
foreach(name Gyro Acc)
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../harness/transcript.h" spelled REGEX "k${name} = \"")
    string(REGEX REPLACE ".*\"(.*)\".*" "\\1" spelled "${spelled}")
    string(APPEND reading "${spelled}\n")
endforeach()
