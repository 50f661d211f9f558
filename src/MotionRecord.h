// The 12-byte raw motion record: the fixed sample the read step supplies, and its decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Motion.h"

namespace motion_record {

constexpr std::size_t kSize = 12;

// Six little-endian signed 16-bit counts: 269, -916, -807, -524, 133, 4050.
constexpr uint8_t kFixed[kSize] = {0x0D, 0x01, 0x6C, 0xFC, 0xD9, 0xFC, 0xF4, 0xFD, 0x85, 0x00, 0xD2, 0x0F};

constexpr double kGyroCountsPerDps = 131.0;   // counts per degree per second
constexpr double kAccelCountsPerG = 16384.0;  // counts per g

// Reads the signed 16-bit count at `p`, least significant byte first, and scales it
// in double before rounding to float.
inline float scaled(const uint8_t* p, double countsPerUnit)
{
    int count = p[0] | (p[1] << 8);
    if (count >= 0x8000) {
        count -= 0x10000;
    }
    return static_cast<float>(static_cast<double>(count) / countsPerUnit);
}

inline Motion decode(const uint8_t* raw)
{
    Motion m;
    m.gyro.x = scaled(raw + 0, kGyroCountsPerDps);
    m.gyro.y = scaled(raw + 2, kGyroCountsPerDps);
    m.gyro.z = scaled(raw + 4, kGyroCountsPerDps);
    m.acc.x = scaled(raw + 6, kAccelCountsPerG);
    m.acc.y = scaled(raw + 8, kAccelCountsPerG);
    m.acc.z = scaled(raw + 10, kAccelCountsPerG);
    return m;
}

}  // namespace motion_record
