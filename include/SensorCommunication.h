// SensorCommunication: reads a 12-byte raw motion record and converts it into a Motion.
#pragma once

#include <cstdint>

#include "Motion.h"
#include "SensorConfiguration.h"

class SensorCommunication {
public:
    SensorCommunication();
    virtual ~SensorCommunication();

    Motion getMotion(SensorConfiguration conf);

private:
    virtual int readMotion(SensorConfiguration conf, uint8_t* buffer);
    virtual Motion convertMotion(uint8_t* rawData);
};
