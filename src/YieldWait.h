// The wait of a worker whose poll failed: the opt-in build's yields and sleeps (Waiter), and the
// scheduler settings made for them before the fork.
#pragma once

#include <time.h>

// The calls a wait makes, given to it so that a test can stand in for them; the program's are
// the system's own (kSystemWaitCalls), called through these pointers at the cost of a jump.
struct WaitCalls {
    int (*yield)();
    int (*sleep)(const timespec* length, timespec* left);
    int (*clock)(clockid_t clock, timespec* now);
};

extern const WaitCalls kSystemWaitCalls;

// The opt-in build's wait after a failed poll. On a single core a spinning worker keeps the
// core until its time slice ends, so every hand-over would cost a whole slice: the worker
// gives the core away instead. A yield hands it over at once on most kernels and costs
// least where another core is free. But on CFS kernels (Debian 12's 6.1) a yield does not
// switch while the other worker is ahead by more than the wakeup granularity, as a freshly
// forked child is, and the parent would yield for milliseconds: once the yields have not
// brought the turn, a sleep takes this worker off the run queue, whatever the scheduler.
// On one core a worker sleeps first: beside another busy process, each yield on EEVDF kernels
// (6.6 on) handed the core to that one for a whole slice, and the sleeps did not
// (doc/performance.md has the figures). But on a PC a sleep of 0 may come back without
// having left the core, so every third step there is still a yield.
// A wait far longer than any hand-over means the partner is stopped or gone: the worker then
// sleeps in growing steps, leaving the core idle, instead of waking thousands of times a second.
// Both builds count the failed polls of a wait here; only the opt-in build takes its steps.
class Waiter {
public:
    // `onOneCore`: this process may run on one core only (prepareWaiting).
    explicit Waiter(bool onOneCore, const WaitCalls& waitCalls = kSystemWaitCalls) noexcept
        : oneCore(onOneCore), calls(waitCalls)
    {
    }

    // Each turn ends a wait; the next one starts with the quick steps again.
    void turnTaken() noexcept
    {
        failedPolls = 0;
        longSleep = kFirstLongSleep;
        stranded = false;
    }

    // Counts a failed poll of the current wait; the first is 1.
    unsigned pollFailed() noexcept { return ++failedPolls; }

    // The wait sleeps in growing steps: each step is long enough to look at the partner after it.
    bool sleepsLong() const noexcept { return stranded; }

    // The opt-in build's step after the failed poll that pollFailed has just counted.
    void afterFailedPoll();

private:
    bool yieldsNow() const;
    timespec now() const;
    bool waitedTooLong();

    // Two: on a PC one yield now and then comes back before the other worker is done, and a
    // sleep there may last until the next tick where the idle core was handed back to a
    // hypervisor; the yields after a fork on CFS never bring the turn, however many.
    static constexpr unsigned kYieldsBeforeSleeping = 2;
    // On one core: two sleeps, then a yield, and again. Most waits on the board end within two.
    static constexpr unsigned kSleepsPerYieldOnOneCore = 3;
    // A hand-over takes well under a millisecond even on the board beside a busy process.
    static constexpr long long kStrandedAfterNs = 50LL * 1000 * 1000;
    // The clock is read now and then only: on the board each read is a system call.
    static constexpr unsigned kPollsPerClockRead = 16;
    static_assert(kYieldsBeforeSleeping < kPollsPerClockRead, "the yields come before any long sleep");
    static constexpr timespec kFirstLongSleep{0, 1000L * 1000};
    static constexpr long kLongestSleepNs = 64L * 1000 * 1000;

    bool oneCore;
    WaitCalls calls;
    // In a row, in the current wait. Unsigned, so that a partner stopped for hours wraps it
    // round instead of overflowing it.
    unsigned failedPolls = 0;
    timespec started{};
    timespec longSleep = kFirstLongSleep;
    bool stranded = false;  // the current wait sleeps in growing steps
};

// The opt-in build's settings for its waiting workers, made once before the fork so that both
// processes inherit them. Neither needs a privilege; one that fails leaves the run as it is
// without it, slower on some kernels but with the same turns and texts. Returns whether this
// process may run on one core only.
bool prepareWaiting();

// Whether this process runs under a real-time policy, where a spinning worker on the one core
// it shares with its partner would never let the partner run.
bool realTime();
