# Checks that each delivered object module defines the symbols its users link against,
# including the implicit SensorConfiguration members that it must carry in every build type.
# Run as: cmake -DNM=<nm> -DDIR=<build folder> -DMODULES=<delivered modules, comma-separated>
#               -P check_object_modules.cmake
set(named_semaphore_obj
    "CNamedSemaphore::CNamedSemaphore(char const*, int)"
    "CNamedSemaphore::~CNamedSemaphore()"
    "CNamedSemaphore::increment()"
    "CNamedSemaphore::decrement()"
    "CNamedSemaphore::value()"
    "CNamedSemaphore::exitproc(char const*, int)")
set(sensortag_obj
    "SensorTag::SensorTag()"
    "SensorTag::~SensorTag()"
    "SensorTag::getMotion()"
    "SensorTag::readMotion(unsigned char*)"
    "SensorTag::convertMotion(unsigned char*)"
    "vtable for SensorTag"
    "SensorConfiguration::SensorConfiguration()"
    "SensorConfiguration::~SensorConfiguration()")
set(sensorcomm_obj
    "SensorCommunication::SensorCommunication()"
    "SensorCommunication::~SensorCommunication()"
    "SensorCommunication::getMotion(SensorConfiguration)"
    "SensorCommunication::readMotion(SensorConfiguration, unsigned char*)"
    "SensorCommunication::convertMotion(unsigned char*)"
    "vtable for SensorCommunication"
    "SensorConfiguration::SensorConfiguration(SensorConfiguration const&)"
    "SensorConfiguration::~SensorConfiguration()")

string(REPLACE "," ";" MODULES "${MODULES}")
if(NOT MODULES)
    message(FATAL_ERROR "no modules given")
endif()
set(missing "")
foreach(module IN LISTS MODULES)
    if(NOT DEFINED ${module})
        message(FATAL_ERROR "${module}.o is delivered, but no symbols are expected of it here")
    endif()
    set(file "${DIR}/${module}.o")
    execute_process(COMMAND "${NM}" -C --defined-only "${file}"
        OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot read ${file}")
    endif()
    foreach(symbol IN LISTS ${module})
        string(FIND "${symbols}" " ${symbol}\n" at)
        if(at EQUAL -1)
            string(APPEND missing "\n  ${module}.o: ${symbol}")
        endif()
    endforeach()
endforeach()
if(missing)
    message(FATAL_ERROR "symbols not defined:${missing}")
endif()
message(STATUS "every object module defines its symbols")
