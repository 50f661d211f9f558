// SensorTag: a motion-sensor tag, both a device configuration and a reading channel.
#pragma once

#include <cstdint>

#include "Motion.h"
#include "SensorCommunication.h"
#include "SensorConfiguration.h"

// The interface fixes SensorConfiguration as the first base, with its non-virtual destructor;
// a SensorTag is never deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SensorTag : public SensorConfiguration, public SensorCommunication {
public:
    SensorTag();
    ~SensorTag() override;

    // Hides SensorCommunication::getMotion(SensorConfiguration), which stays reachable
    // through a SensorCommunication reference.
    Motion getMotion();

private:
#pragma GCC diagnostic push
// The interface fixes this overload: it deliberately leaves the base's virtual readMotion in place.
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    int readMotion(uint8_t* buffer);
#pragma GCC diagnostic pop
    Motion convertMotion(uint8_t* rawData) override;
};
#pragma GCC diagnostic pop
