// Test-only LD_PRELOAD library: counts each process's waiting calls (sched_yield, nanosleep,
// clock_nanosleep) and scheduler settings (sched_setscheduler, prctl PR_SET_TIMERSLACK) and, at
// exit, appends "<pid> <yields> <sleeps> <schedulers> <slacks>" as one line to the file named by
// YIELD_COUNT_FILE.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "preload.h"

namespace {

using preload::real;

// Forked children inherit the parent's counts at the fork; only calls after it are theirs.
struct Counts {
    unsigned long yields = 0;
    unsigned long sleeps = 0;
    unsigned long schedulers = 0;  // sched_setscheduler calls
    unsigned long slacks = 0;      // prctl(PR_SET_TIMERSLACK, ...) calls
};
Counts counts;

void resetInChild()
{
    counts = Counts{};
}

__attribute__((constructor)) void install()
{
    pthread_atfork(nullptr, nullptr, resetInChild);
}

// Runs after the program's own exit-time destructors, so it sees every call.
__attribute__((destructor)) void report()
{
    const char* path = std::getenv("YIELD_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%ld %lu %lu %lu %lu\n", static_cast<long>(getpid()),
                                counts.yields, counts.sleeps, counts.schedulers, counts.slacks);
    if (n > 0) {
        // One short write with O_APPEND: the two processes' lines never mix.
        [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(n));
    }
    close(fd);
}

}  // namespace

extern "C" {

int sched_yield() noexcept
{
    ++counts.yields;
    static const auto next = real<int (*)()>("sched_yield");
    return next();
}

int nanosleep(const timespec* requested_time, timespec* remaining)
{
    ++counts.sleeps;
    static const auto next = real<int (*)(const timespec*, timespec*)>("nanosleep");
    return next(requested_time, remaining);
}

int clock_nanosleep(clockid_t clock_id, int flags, const timespec* req, timespec* rem)
{
    ++counts.sleeps;
    static const auto next = real<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    return next(clock_id, flags, req, rem);
}

int sched_setscheduler(pid_t pid, int policy, const sched_param* param) noexcept
{
    ++counts.schedulers;
    static const auto next = real<int (*)(pid_t, int, const sched_param*)>("sched_setscheduler");
    return next(pid, policy, param);
}

int prctl(int option, ...) noexcept
{
    va_list args;
    va_start(args, option);
    const preload::PrctlArguments taken = preload::takePrctlArguments(args);
    va_end(args);
    if (option == PR_SET_TIMERSLACK) {
        ++counts.slacks;
    }
    return preload::realPrctl(option, taken);
}

}  // extern "C"
