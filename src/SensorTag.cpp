// SensorTag: reads through its own non-virtual read step and its own conversion.
#include "SensorTag.h"

#include <cstdint>
#include <cstring>

#include "Motion.h"
#include "MotionRecord.h"

SensorTag::SensorTag() = default;

SensorTag::~SensorTag() = default;

Motion SensorTag::getMotion()
{
    uint8_t buffer[motion_record::kSize];
    readMotion(buffer);
    return convertMotion(buffer);
}

int SensorTag::readMotion(uint8_t* buffer)
{
    std::memcpy(buffer, motion_record::kFixed, motion_record::kSize);
    return 0;
}

Motion SensorTag::convertMotion(uint8_t* rawData)
{
    return motion_record::decode(rawData);
}
