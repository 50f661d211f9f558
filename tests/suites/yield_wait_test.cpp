// Tests of the opt-in build's wait, in process: each step of a wait after a failed poll, with the
// yields, sleeps and clock reads stood in for and logged.
#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "YieldWait.h"

namespace {

// What the stand-in calls did during one failed poll's step, in order: "yield", "sleep 0",
// "sleep N ms", "sleep N ns" (a length that is no whole number of milliseconds), "clock".
std::vector<std::string> calls_made;
// The stand-in clock: each read moves it on by this much.
long long clock_ns = 0;
long long clock_step_ns = 0;

int fakeYield()
{
    calls_made.emplace_back("yield");
    return 0;
}

int fakeSleep(const timespec* length, timespec* /*left*/)
{
    const long long ns = length->tv_sec * 1000000000LL + length->tv_nsec;
    if (ns == 0) {
        calls_made.emplace_back("sleep 0");
    } else {
        calls_made.push_back("sleep " + (ns % 1000000 == 0 ? std::to_string(ns / 1000000) + " ms"
                                                           : std::to_string(ns) + " ns"));
    }
    return 0;
}

int fakeClock(clockid_t /*clock*/, timespec* now)
{
    calls_made.emplace_back("clock");
    clock_ns += clock_step_ns;
    now->tv_sec = static_cast<time_t>(clock_ns / 1000000000LL);
    now->tv_nsec = static_cast<long>(clock_ns % 1000000000LL);
    return 0;
}

constexpr WaitCalls kFakeCalls{&fakeYield, &fakeSleep, &fakeClock};

// The calls of each of `polls` failed polls in a row, joined with ", " within a poll.
std::vector<std::string> stepsOf(Waiter& waiter, int polls)
{
    std::vector<std::string> steps;
    for (int n = 0; n < polls; ++n) {
        calls_made.clear();
        (void)waiter.pollFailed();
        waiter.afterFailedPoll();
        std::string step;
        for (const std::string& call : calls_made) {
            step += (step.empty() ? "" : ", ") + call;
        }
        steps.push_back(step);
    }
    return steps;
}

// `count` times `step`, then `rest`.
std::vector<std::string> repeated(int count, const std::string& step, std::vector<std::string> rest = {})
{
    std::vector<std::string> steps(static_cast<std::size_t>(count), step);
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

struct WaitCase {
    const char* name;
    bool oneCore;
    long long clockStepMs;  // how far the clock moves between two reads
    std::vector<std::string> steps;
    long long clockStartNs = 1000000000LL;  // the clock before the first read
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaiterSteps : public testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override
    {
        clock_ns = GetParam().clockStartNs;
        clock_step_ns = GetParam().clockStepMs * 1000000LL;
    }
};

// The quick steps of a wait (two yields then sleeps of 0, or on one core two sleeps of 0 before
// each yield), the clock read on every 16th poll only, and once 50 ms have passed since the
// first read, sleeps growing from 1 ms to 64 ms.
TEST_P(WaiterSteps, FollowTheWaitsLength)
{
    const WaitCase& c = GetParam();
    Waiter waiter(c.oneCore, kFakeCalls);
    const std::vector<std::string> steps = stepsOf(waiter, static_cast<int>(c.steps.size()));
    for (std::size_t n = 0; n < steps.size(); ++n) {
        EXPECT_EQ(steps[n], c.steps[n]) << c.name << ": failed poll " << n + 1;
    }
}

// Polls 1 to 16 of a wait off one core: two yields, sleeps of 0, the first clock read on the 16th.
std::vector<std::string> quickStart(std::vector<std::string> rest)
{
    std::vector<std::string> steps{"yield", "yield"};
    const std::vector<std::string> sleeps = repeated(13, "sleep 0", {"clock, sleep 0"});
    steps.insert(steps.end(), sleeps.begin(), sleeps.end());
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

// Polls 1 to 15 on one core: two sleeps of 0 before each yield.
std::vector<std::string> oneCoreStart()
{
    std::vector<std::string> steps;
    for (int n = 0; n < 5; ++n) {
        steps.insert(steps.end(), {"sleep 0", "sleep 0", "yield"});
    }
    return steps;
}

// The long sleeps after the first, of 1 ms: doubling up to 64 ms, then 64 ms each.
std::vector<std::string> growingSleeps()
{
    return {"sleep 2 ms",  "sleep 4 ms",  "sleep 8 ms", "sleep 16 ms",
            "sleep 32 ms", "sleep 64 ms", "sleep 64 ms"};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Waits, WaiterSteps,
    testing::Values(
        // The clock stands still: a wait of any length keeps its quick steps.
        WaitCase{"short_wait", false, 0,
                 quickStart(repeated(15, "sleep 0", joined({"clock, sleep 0"}, repeated(15, "sleep 0"))))},
        WaitCase{"short_wait_on_one_core", true, 0,
                 joined(oneCoreStart(), {"clock, sleep 0", "sleep 0", "yield"})},
        // 50 ms between the first read and the second: stranded at the second, on the 32nd poll.
        WaitCase{"stranded_at_50_ms", false, 50,
                 quickStart(repeated(15, "sleep 0", joined({"clock, sleep 1 ms"}, growingSleeps())))},
        WaitCase{"stranded_at_50_ms_on_one_core", true, 50,
                 joined(joined(oneCoreStart(), {"clock, sleep 0"}),
                        joined({"sleep 0", "yield", "sleep 0", "sleep 0", "yield", "sleep 0", "sleep 0",
                                "yield", "sleep 0", "sleep 0", "yield", "sleep 0", "sleep 0", "yield",
                                "sleep 0", "clock, sleep 1 ms"}, growingSleeps()))},
        // The same 50 ms across a whole second of the clock: 1.98 s at the first read, 2.03 s at
        // the second.
        WaitCase{"stranded_at_50_ms_across_a_second", false, 50,
                 quickStart(repeated(15, "sleep 0", joined({"clock, sleep 1 ms"}, growingSleeps()))),
                 1930000000LL},
        // 49 ms is not yet stranded; at the third read 98 ms are.
        WaitCase{"stranded_after_98_ms", false, 49,
                 quickStart(repeated(15, "sleep 0", joined({"clock, sleep 0"},
                     repeated(15, "sleep 0", joined({"clock, sleep 1 ms"}, growingSleeps())))))}),
    [](const testing::TestParamInfo<WaitCase>& row) { return std::string(row.param.name); });
// clang-format on

// A taken turn ends the wait: the next one starts with the quick steps again, and when it is
// stranded too, its sleeps grow from 1 ms again.
TEST(Waiter, StartsOverAfterEachTurn)
{
    clock_ns = 1000000000LL;
    clock_step_ns = 50 * 1000000LL;
    Waiter waiter(false, kFakeCalls);
    const std::vector<std::string> stranded = stepsOf(waiter, 40);
    ASSERT_EQ(stranded.back(), "sleep 64 ms") << "the first wait did not sleep long";
    EXPECT_TRUE(waiter.sleepsLong());

    waiter.turnTaken();
    EXPECT_FALSE(waiter.sleepsLong()) << "a new wait is not stranded";
    const std::vector<std::string> next = stepsOf(waiter, 33);
    const std::vector<std::string> expected =
        quickStart(repeated(15, "sleep 0", {"clock, sleep 1 ms", "sleep 2 ms"}));
    for (std::size_t n = 0; n < next.size(); ++n) {
        EXPECT_EQ(next[n], expected[n]) << "the next wait's failed poll " << n + 1;
    }
    EXPECT_TRUE(waiter.sleepsLong());
}

// The wait's length is taken across a second boundary too: the first read at 0.99 s, the
// second 50 ms later at 1.04 s strands the wait; 1 ns short of 50 ms does not yet.
TEST(Waiter, TimesTheWaitAcrossASecondBoundary)
{
    for (const long long stepNs : {50 * 1000000LL, 50 * 1000000LL - 1}) {
        clock_step_ns = stepNs;
        clock_ns = 990 * 1000000LL - stepNs;  // the first read, on the 16th poll, is at 0.99 s
        Waiter waiter(false, kFakeCalls);
        const std::vector<std::string> steps = stepsOf(waiter, 32);
        const bool fifty = stepNs == 50 * 1000000LL;
        EXPECT_EQ(steps[31], fifty ? "clock, sleep 1 ms" : "clock, sleep 0")
            << stepNs << " ns between the reads";
        EXPECT_EQ(waiter.sleepsLong(), fifty) << stepNs << " ns between the reads";
    }
}

// The counter that the parent's checks on its child read: 1 on the first failed poll of each wait.
TEST(Waiter, CountsTheFailedPollsOfEachWait)
{
    Waiter waiter(false, kFakeCalls);
    EXPECT_EQ(waiter.pollFailed(), 1U);
    EXPECT_EQ(waiter.pollFailed(), 2U);
    EXPECT_EQ(waiter.pollFailed(), 3U);
    waiter.turnTaken();
    EXPECT_EQ(waiter.pollFailed(), 1U) << "a turn starts the count over";
}

}  // namespace
