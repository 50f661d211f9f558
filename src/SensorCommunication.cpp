// SensorCommunication: one reading as read step plus conversion, both overridable.
#include "SensorCommunication.h"

#include <cstdint>
#include <cstring>

#include "Motion.h"
#include "MotionRecord.h"
#include "SensorConfiguration.h"

SensorCommunication::SensorCommunication() = default;

SensorCommunication::~SensorCommunication() = default;

// The interface takes the configuration by value.
// cppcheck-suppress passedByValue
Motion SensorCommunication::getMotion(SensorConfiguration conf)
{
    uint8_t buffer[motion_record::kSize];
    // Passed on as a copy, not moved: this unit is the module that carries SensorConfiguration's
    // implicit copy constructor.
    readMotion(conf, buffer);  // NOLINT(performance-unnecessary-value-param)
    return convertMotion(buffer);
}

// No device is attached: every read supplies the same fixed record.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the interface's virtual read step takes it by value
int SensorCommunication::readMotion(SensorConfiguration /*conf*/, uint8_t* buffer)
{
    std::memcpy(buffer, motion_record::kFixed, motion_record::kSize);
    return 0;
}

Motion SensorCommunication::convertMotion(uint8_t* rawData)
{
    return motion_record::decode(rawData);
}
