// SensorCommunication: one reading as read step plus conversion, both overridable.
#include "SensorCommunication.h"

#include <cstring>

#include "MotionRecord.h"

SensorCommunication::SensorCommunication() = default;

SensorCommunication::~SensorCommunication() = default;

Motion SensorCommunication::getMotion(SensorConfiguration conf)
{
    uint8_t buffer[motion_record::kSize];
    readMotion(conf, buffer);
    return convertMotion(buffer);
}

// No device is attached: every read supplies the same fixed record.
int SensorCommunication::readMotion(SensorConfiguration /*conf*/, uint8_t* buffer)
{
    std::memcpy(buffer, motion_record::kFixed, motion_record::kSize);
    return 0;
}

Motion SensorCommunication::convertMotion(uint8_t* rawData)
{
    return motion_record::decode(rawData);
}
