// Tests of the motion sensor library: conversion, print format and both read paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "Motion.h"
#include "SensorCommunication.h"
#include "SensorConfiguration.h"
#include "SensorTag.h"
#include "case_name.h"
#include "transcript.h"

namespace {

using Record = std::array<uint8_t, 12>;

// The fixed record's two lines, as the transcript has them.
std::string fixedLines()
{
    return std::string(transcript::kGyro) + "\n" + transcript::kAcc + "\n";
}

// GoogleTest allows one stdout capture at a time, so this must not be called while a test is
// already capturing.
std::string printed(Motion m)
{
    testing::internal::CaptureStdout();
    m.print();
    return testing::internal::GetCapturedStdout();
}

// Feeds a chosen record to the conversion of `Sensor` through the virtual read step that
// SensorCommunication declares: SensorCommunication's own conversion, or SensorTag's, which
// inherits that read path.
template <typename Sensor>
class Feeder : public Sensor {
public:
    explicit Feeder(const Record& r) : record(r) {}

private:
    // Being private does not stop the override: the base class's conversion reaches it through
    // virtual dispatch. The configuration plays no part, and 0 is returned every time.
    int readMotion(SensorConfiguration /*conf*/, uint8_t* buffer) override
    {
        // Writes all 12 bytes, so the caller's buffer must have room for at least that many.
        std::memcpy(buffer, record.data(), record.size());
        return 0;
    }
    Record record;
};

struct ConversionCase {
    const char* name;
    // Six signed 16-bit values, low byte first: gyro x, y, z, then acc x, y, z.
    Record record;
    std::string lines;
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, PrintsTheConvertedRecord)
{
    const ConversionCase& c = GetParam();
    Feeder<SensorCommunication> communication(c.record);
    EXPECT_EQ(printed(communication.getMotion(SensorConfiguration())), c.lines)
        << "SensorCommunication conversion of " << c.name;

    Feeder<SensorTag> tag(c.record);
    // The base reference selects the getMotion that takes a configuration, while the record still
    // comes from the Feeder's override.
    SensorCommunication& channel = tag;
    EXPECT_EQ(printed(channel.getMotion(SensorConfiguration())), c.lines)
        << "SensorTag conversion of " << c.name;
}

// The expected numbers match gyro values divided by 131 and acc values divided by 16384. In "max",
// FF 7F is 32767, giving 250.13 and 1.99994; in "min", 00 80 is -32768, giving -250.137 and -2.
// The empty braces of "zeros" set all 12 bytes to 0.
INSTANTIATE_TEST_SUITE_P(
    Records, Conversion,
    testing::Values(
        ConversionCase{
            "fixed", {0x0D, 0x01, 0x6C, 0xFC, 0xD9, 0xFC, 0xF4, 0xFD, 0x85, 0x00, 0xD2, 0x0F}, fixedLines()},
        ConversionCase{"zeros", {}, "gyro: 0 0 0\nacc: 0 0 0\n"},
        ConversionCase{"max",
                       {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F},
                       "gyro: 250.13 250.13 250.13\nacc: 1.99994 1.99994 1.99994\n"},
        ConversionCase{"min",
                       {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80},
                       "gyro: -250.137 -250.137 -250.137\nacc: -2 -2 -2\n"},
        // 0xFFFF is -1, not 65535; 0x0100 is 256, the high byte second.
        ConversionCase{"sign_and_byte_order",
                       {0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00},
                       "gyro: -0.00763359 1.9542 0.00763359\nacc: -6.10352e-05 0.015625 6.10352e-05\n"}),
    case_name::CaseName());

TEST(SensorTag, EveryReadingIsTheFixedRecord)
{
    SensorTag q;
    Motion mot;
    // Reading the same object several times shows that one reading does not alter the next.
    for (int i = 0; i < 3; ++i) {
        mot = q.getMotion();
        EXPECT_EQ(printed(mot), fixedLines()) << "reading " << i;
    }
}

TEST(SensorTag, BothReadPathsGiveTheSameReading)
{
    SensorTag q;
    const Motion own = q.getMotion();
    SensorCommunication& channel = q;
    const Motion inherited = channel.getMotion(SensorConfiguration());
    // The qualified name bypasses any override of getMotion, and the tag itself serves as the
    // configuration argument.
    const Motion qualified = q.SensorCommunication::getMotion(q);

    for (const Motion* m : {&inherited, &qualified}) {
        // Exact equality is intended: both paths must arrive at identical values, not merely close
        // ones that print alike.
        EXPECT_EQ(m->gyro.x, own.gyro.x);
        EXPECT_EQ(m->gyro.y, own.gyro.y);
        EXPECT_EQ(m->gyro.z, own.gyro.z);
        EXPECT_EQ(m->acc.x, own.acc.x);
        EXPECT_EQ(m->acc.y, own.acc.y);
        EXPECT_EQ(m->acc.z, own.acc.z);
    }
}

TEST(SensorConfiguration, AddressIsWhatTheLastSetStored)
{
    SensorTag q;
    EXPECT_EQ(q.getAddr(), "");
    q.setAddr("B0:B4:48:C9:4E:83");
    EXPECT_EQ(q.getAddr(), "B0:B4:48:C9:4E:83");
    q.setAddr("");
    EXPECT_EQ(q.getAddr(), "");

    SensorConfiguration conf;
    conf.setAddr("first");
    // The copy is made between the two sets, so it must keep "first": each object holds its own
    // address.
    SensorConfiguration copy = conf;
    conf.setAddr("second");
    EXPECT_EQ(copy.getAddr(), "first");
}

TEST(SensorConfiguration, EnableNotificationReturnsZeroAndChangesNothing)
{
    SensorTag q;
    q.setAddr("addr");
    // `conf` and `q` are the same object, so any change made by the call would show in q's address
    // or reading below.
    SensorConfiguration& conf = q;
    EXPECT_EQ(conf.enableNotification(), 0);
    EXPECT_EQ(q.getAddr(), "addr");
    EXPECT_EQ(printed(q.getMotion()), fixedLines());
}

}  // namespace
