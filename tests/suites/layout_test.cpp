// The layout the sensor and semaphore modules deliver to a program built against their headers:
// which classes are polymorphic, the order of base classes, the offsets of fields and bases and
// the vtable slot of each virtual; and the hooks a subclass overrides in a reading.
#include <semaphore.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "Accelerometer.h"
#include "CNamedSemaphore.h"
#include "Gyroscope.h"
#include "Motion.h"
#include "SensorCommunication.h"
#include "SensorConfiguration.h"
#include "SensorTag.h"
#include "case_name.h"
#include "transcript.h"

namespace {

using Record = std::array<uint8_t, 12>;

// Runtime checks rather than static_asserts: a changed header must fail a test, not the build.
struct Traits {
    bool polymorphic;
    bool virtualDestructor;
    std::size_t size;
};

template <typename T>
Traits traitsOf()
{
    return {std::is_polymorphic_v<T>, std::has_virtual_destructor_v<T>, sizeof(T)};
}

// A delivered class: the traits it must have, and those its header gives it.
struct ClassCase {
    const char* name;
    Traits expected;
    Traits (*actual)();
};

// A vtable pointer followed by three floats, padded to the pointer's alignment.
constexpr std::size_t kReadingSize =
    (sizeof(void*) + 3 * sizeof(float) + alignof(void*) - 1) / alignof(void*) * alignof(void*);

// The handle, the name pointer and the creator's pid, in the C ABI's layout.
struct SemaphoreFields {
    sem_t* semaphore;
    const char* remember_my_name;
    pid_t remember_my_creator;
};

class ClassTraits : public testing::TestWithParam<ClassCase> {};

TEST_P(ClassTraits, AreTheInterfaces)
{
    const ClassCase& c = GetParam();
    const Traits& expected = c.expected;
    const Traits actual = c.actual();
    EXPECT_EQ(actual.polymorphic, expected.polymorphic) << c.name << ": polymorphic";
    EXPECT_EQ(actual.virtualDestructor, expected.virtualDestructor) << c.name << ": virtual destructor";
    EXPECT_EQ(actual.size, expected.size) << c.name << ": size";
}

// SensorConfiguration's only virtual is enableNotification; CNamedSemaphore has none.
INSTANTIATE_TEST_SUITE_P(
    Layout, ClassTraits,
    testing::Values(
        ClassCase{"Gyroscope", {true, true, kReadingSize}, &traitsOf<Gyroscope>},
        ClassCase{"Accelerometer", {true, true, kReadingSize}, &traitsOf<Accelerometer>},
        ClassCase{"Motion", {true, true, sizeof(void*) + 2 * kReadingSize}, &traitsOf<Motion>},
        ClassCase{"SensorConfiguration",
                  {true, false, sizeof(void*) + sizeof(std::string)},
                  &traitsOf<SensorConfiguration>},
        ClassCase{"SensorCommunication", {true, true, sizeof(void*)}, &traitsOf<SensorCommunication>},
        ClassCase{"SensorTag",
                  {true, true, sizeof(void*) + sizeof(std::string) + sizeof(void*)},
                  &traitsOf<SensorTag>},
        ClassCase{"CNamedSemaphore", {false, false, sizeof(SemaphoreFields)}, &traitsOf<CNamedSemaphore>}),
    case_name::CaseName());

std::ptrdiff_t offsetIn(const void* whole, const void* part)
{
    return static_cast<const char*>(part) - static_cast<const char*>(whole);
}

TEST(Layout, SensorTagStartsWithSensorConfigurationThenSensorCommunication)
{
    SensorTag tag;
    const SensorConfiguration& configuration = tag;
    const SensorCommunication& communication = tag;
    EXPECT_EQ(offsetIn(&tag, &configuration), 0) << "SensorConfiguration is the first base";
    EXPECT_EQ(offsetIn(&tag, &communication), static_cast<std::ptrdiff_t>(sizeof(SensorConfiguration)))
        << "SensorCommunication follows it";
}

TEST(Layout, ReadingsHoldTheirComponentsAfterTheVtablePointer)
{
    const Motion m{};
    const auto vptr = static_cast<std::ptrdiff_t>(sizeof(void*));
    const auto reading = static_cast<std::ptrdiff_t>(kReadingSize);
    EXPECT_EQ(offsetIn(&m, &m.gyro), vptr) << "gyro first";
    EXPECT_EQ(offsetIn(&m, &m.acc), vptr + reading) << "acc after gyro";
    for (const auto& [name, offsets] :
         {std::pair<const char*, std::array<std::ptrdiff_t, 3>>{
              "gyro",
              {offsetIn(&m.gyro, &m.gyro.x), offsetIn(&m.gyro, &m.gyro.y), offsetIn(&m.gyro, &m.gyro.z)}},
          std::pair<const char*, std::array<std::ptrdiff_t, 3>>{
              "acc", {offsetIn(&m.acc, &m.acc.x), offsetIn(&m.acc, &m.acc.y), offsetIn(&m.acc, &m.acc.z)}}}) {
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(offsets[i], vptr + static_cast<std::ptrdiff_t>(i * sizeof(float)))
                << name << " component " << i;
        }
    }
}

// The vtable slot a pointer to a virtual member function names, -1 for a non-virtual one, as
// the C++ ABI the compilers follow encodes it: the slot's byte offset, flagged by a low bit of
// the pointer (Itanium) or of the adjustment (ARM).
template <typename Member>
long slotOf(Member member)
{
    struct Encoded {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Encoded), "a member function pointer is two words");
    Encoded e{};
    std::memcpy(&e, &member, sizeof e);
#if defined(__arm__) || defined(__aarch64__)
    return (e.adjustment & 1) != 0 ? static_cast<long>(e.pointer / sizeof(void*)) : -1;
#else
    return (e.pointer & 1U) != 0 ? static_cast<long>((e.pointer - 1) / sizeof(void*)) : -1;
#endif
}

// What a subclass's overrides saw.
struct Seen {
    int reads = 0;
    std::string address;  // of the configuration readMotion was given
    int converts = 0;
    Record converted{};  // the record convertMotion was given
};

// The record the read hooks supply, and the reading the convert hooks make.
constexpr Record kHookRecord = {0x83, 0x00, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0, 0};
const char* const kHookRecordLines = "gyro: 1 0 0\nacc: 1 0 0\n";
const char* const kHookReadingLines = "gyro: 1.5 1.5 1.5\nacc: -0.25 -0.25 -0.25\n";

Motion hookReading()
{
    Motion m;
    m.gyro.x = m.gyro.y = m.gyro.z = 1.5F;
    m.acc.x = m.acc.y = m.acc.z = -0.25F;
    return m;
}

// A sensor class with the record of what its overrides saw.
template <typename Sensor>
struct Observed : Sensor {
    explicit Observed(Seen& s) : seen(s) {}
    Seen& seen;
};

// Overrides the read step that SensorCommunication declares.
template <typename Base>
class ReadHook : public Base {
public:
    using Base::Base;
    static long readSlot() { return slotOf(&ReadHook::readMotion); }

private:
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the overridden interface takes it by value
    int readMotion(SensorConfiguration conf, uint8_t* buffer) override
    {
        ++this->seen.reads;
        this->seen.address = conf.getAddr();
        std::memcpy(buffer, kHookRecord.data(), kHookRecord.size());
        return 0;
    }
};

// Overrides the conversion.
template <typename Base>
class ConvertHook : public Base {
public:
    using Base::Base;
    static long convertSlot() { return slotOf(&ConvertHook::convertMotion); }

private:
    Motion convertMotion(uint8_t* rawData) override
    {
        ++this->seen.converts;
        std::memcpy(this->seen.converted.data(), rawData, this->seen.converted.size());
        return hookReading();
    }
};

template <typename Sensor>
using Reading = ReadHook<Observed<Sensor>>;
template <typename Sensor>
using Converting = ConvertHook<Observed<Sensor>>;
template <typename Sensor>
using Both = ReadHook<ConvertHook<Observed<Sensor>>>;

struct SlotCase {
    const char* name;
    long slot;
    long expected;
};

class VtableSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(VtableSlots, AreInTheInterfacesOrder)
{
    const SlotCase& c = GetParam();
    EXPECT_EQ(c.slot, c.expected) << c.name << " (-1: not virtual)";
}

// Each destructor takes two slots, the complete object's and the deleting one. SensorTag's
// primary table is SensorConfiguration's: enableNotification, its destructor, convertMotion.
INSTANTIATE_TEST_SUITE_P(
    Layout, VtableSlots,
    testing::Values(SlotCase{"SensorConfiguration_enableNotification",
                             slotOf(&SensorConfiguration::enableNotification), 0},
                    SlotCase{"SensorTag_enableNotification", slotOf(&SensorTag::enableNotification), 0},
                    SlotCase{"SensorCommunication_readMotion", Reading<SensorCommunication>::readSlot(), 2},
                    SlotCase{"SensorCommunication_convertMotion",
                             Converting<SensorCommunication>::convertSlot(), 3},
                    SlotCase{"SensorTag_convertMotion", Converting<SensorTag>::convertSlot(), 3}),
    case_name::CaseName());

std::string printed(Motion m)
{
    testing::internal::CaptureStdout();
    m.print();
    return testing::internal::GetCapturedStdout();
}

std::string fixedLines()
{
    return std::string(transcript::kGyro) + "\n" + transcript::kAcc + "\n";
}

constexpr Record kFixed = {0x0D, 0x01, 0x6C, 0xFC, 0xD9, 0xFC, 0xF4, 0xFD, 0x85, 0x00, 0xD2, 0x0F};

// A configuration with an address, so that a hook can tell it was handed on.
SensorConfiguration addressed()
{
    SensorConfiguration conf;
    conf.setAddr("hook");
    return conf;
}

struct HookCase {
    const char* name;
    // Makes the object, reads one Motion through the path under test, and prints it.
    std::function<std::string(Seen&)> read;
    int reads;
    int converts;
    Record converted;  // what convertMotion got, when it was called
    std::string lines;
};

class Hooks : public testing::TestWithParam<HookCase> {};

TEST_P(Hooks, AreTheOverridesAReadingGoesThrough)
{
    const HookCase& c = GetParam();
    Seen seen;
    const std::string lines = c.read(seen);
    EXPECT_EQ(seen.reads, c.reads) << c.name << ": calls of the overriding readMotion";
    if (c.reads > 0) {
        EXPECT_EQ(seen.address, "hook") << c.name << ": readMotion got a copy of the configuration";
    }
    EXPECT_EQ(seen.converts, c.converts) << c.name << ": calls of the overriding convertMotion";
    if (c.converts > 0) {
        EXPECT_EQ(seen.converted, c.converted) << c.name << ": the record convertMotion got";
    }
    EXPECT_EQ(lines, c.lines) << c.name << ": the reading";
}

// Through SensorCommunication's getMotion, with the configuration `conf`.
template <typename Sensor>
std::function<std::string(Seen&)> throughCommunication()
{
    return [](Seen& seen) {
        Sensor sensor(seen);
        SensorCommunication& channel = sensor;
        return printed(channel.getMotion(addressed()));
    };
}

// Through SensorTag's own getMotion.
template <typename Sensor>
std::function<std::string(Seen&)> throughTag()
{
    return [](Seen& seen) {
        Sensor sensor(seen);
        sensor.setAddr("hook");
        return printed(sensor.getMotion());
    };
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Hooks, Hooks,
    testing::Values(
        HookCase{"communication_read", throughCommunication<Reading<SensorCommunication>>(), 1, 0, {},
                 kHookRecordLines},
        HookCase{"communication_convert", throughCommunication<Converting<SensorCommunication>>(), 0, 1, kFixed,
                 kHookReadingLines},
        HookCase{"communication_both", throughCommunication<Both<SensorCommunication>>(), 1, 1, kHookRecord,
                 kHookReadingLines},
        // SensorTag's own getMotion reads through its own step, not the virtual one, but
        // converts through the virtual conversion.
        HookCase{"tag_own_read", throughTag<Reading<SensorTag>>(), 0, 0, {}, fixedLines()},
        HookCase{"tag_own_convert", throughTag<Converting<SensorTag>>(), 0, 1, kFixed, kHookReadingLines},
        HookCase{"tag_inherited_read", throughCommunication<Reading<SensorTag>>(), 1, 0, {}, kHookRecordLines},
        HookCase{"tag_inherited_both", throughCommunication<Both<SensorTag>>(), 1, 1, kHookRecord,
                 kHookReadingLines}),
    case_name::CaseName());
// clang-format on

}  // namespace
