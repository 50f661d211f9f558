// The opt-in build's steps of a wait after a failed poll, and its scheduler settings.
#include "YieldWait.h"

#include <sched.h>
#include <sys/prctl.h>

const WaitCalls kSystemWaitCalls{&sched_yield, &nanosleep, &clock_gettime};

void Waiter::afterFailedPoll()
{
    if (stranded || (failedPolls % kPollsPerClockRead == 0 && waitedTooLong())) {
        stranded = true;
        (void)calls.sleep(&longSleep, nullptr);
        if (longSleep.tv_nsec < kLongestSleepNs) {
            longSleep.tv_nsec *= 2;
        }
    } else if (yieldsNow()) {
        (void)calls.yield();
    } else {
        // Until the next timer event, a few microseconds (prepareWaiting sets the slack).
        const timespec none{};
        (void)calls.sleep(&none, nullptr);
    }
}

bool Waiter::yieldsNow() const
{
    if (oneCore) {
        return failedPolls % kSleepsPerYieldOnOneCore == 0;
    }
    return failedPolls <= kYieldsBeforeSleeping;
}

timespec Waiter::now() const
{
    timespec t{};
    (void)calls.clock(CLOCK_MONOTONIC, &t);
    return t;
}

// From the first clock read of the wait on: most waits end before it, and read no clock.
bool Waiter::waitedTooLong()
{
    const timespec t = now();
    if (failedPolls == kPollsPerClockRead) {
        started = t;
        return false;
    }
    const long long waitedNs =
        (static_cast<long long>(t.tv_sec) - started.tv_sec) * 1000000000LL + (t.tv_nsec - started.tv_nsec);
    return waitedNs >= kStrandedAfterNs;
}

bool prepareWaiting()
{
    // A sleep of 0 ends at the next timer event plus the timer slack, 50 us by default: with
    // 1 ns a waiting worker is back as soon as the core is free again.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Taken once, as a later change of affinity is rare and changes no turn.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const bool oneCore = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) == 1;
    // A SCHED_BATCH task does not preempt the running one when it wakes up. The forked child
    // then never starts ahead of the parent's first line on one kernel and behind it on the
    // other: EEVDF kernels (6.6 on) would run it first in some runs, CFS ones never.
    // Only from the normal policy: a real-time one is the user's choice, and its workers give
    // the core away anyway.
    const sched_param normal{};
    if (sched_getscheduler(0) == SCHED_OTHER) {
        (void)sched_setscheduler(0, SCHED_BATCH, &normal);
    }
    return oneCore;
}

bool realTime()
{
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}
