// The one counter of the program's waiting calls: each process's polls (sem_getvalue, as the
// program reads the turn nowhere else), yields (sched_yield), sleeps (nanosleep,
// clock_nanosleep) and scheduler settings (sched_setscheduler, prctl PR_SET_TIMERSLACK). At exit
// each process appends "<pid> parent|child <polls> <yields> <sleeps> <schedulers> <slacks>" as one
// line to the file named by MOTION_PINGPONG_COUNT_FILE.
//
// Built two ways: as the tests' LD_PRELOAD library, which stands in for the calls and passes
// them on to the next definition; and, with WAIT_COUNT_WRAP, linked into motion_pingpong_counted
// with --wrap for each call, as a static program (the board's) takes no preload library.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "preload.h"

namespace {

// Forked children inherit the parent's counts at the fork; only calls after it are theirs.
struct Counts {
    bool child = false;  // the process is the forked one
    unsigned long polls = 0;
    unsigned long yields = 0;
    unsigned long sleeps = 0;
    unsigned long schedulers = 0;  // sched_setscheduler calls
    unsigned long slacks = 0;      // prctl(PR_SET_TIMERSLACK, ...) calls
};
Counts counts;

void resetInChild()
{
    counts = Counts{};
    counts.child = true;
}

__attribute__((constructor)) void install()
{
    (void)pthread_atfork(nullptr, nullptr, resetInChild);
}

// Runs after the program's own exit-time destructors, so it sees every call.
__attribute__((destructor)) void report()
{
    const char* path = std::getenv("MOTION_PINGPONG_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%ld %s %lu %lu %lu %lu %lu\n",
                                static_cast<long>(getpid()), counts.child ? "child" : "parent", counts.polls,
                                counts.yields, counts.sleeps, counts.schedulers, counts.slacks);
    if (n > 0) {
        // One short write with O_APPEND: the two processes' lines never mix.
        [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(n));
    }
    (void)close(fd);
}

}  // namespace

// WAIT_CALL(name) is the call's own name in the preload library and __wrap_name in the wrapped
// build; REAL(type, name) is the definition it stands in for.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cppcoreguidelines-macro-usage)
#ifdef WAIT_COUNT_WRAP
#define WAIT_CALL(name) __wrap_##name
#define REAL(type, name) __real_##name
#define REAL_NAMED(type, name, symbol) __real_##name
extern "C" {
int __real_sem_getvalue(sem_t* sem, int* sval);
int __real_sched_yield();
int __real_nanosleep(const timespec* requested_time, timespec* remaining);
int __real_clock_nanosleep(clockid_t clock_id, int flags, const timespec* req, timespec* rem);
int __real_sched_setscheduler(pid_t pid, int policy, const sched_param* param);
int __real_prctl(int option, ...);
int __wrap_sem_getvalue(sem_t* sem, int* sval);
int __wrap_sched_yield();
int __wrap_nanosleep(const timespec* requested_time, timespec* remaining);
int __wrap_clock_nanosleep(clockid_t clock_id, int flags, const timespec* req, timespec* rem);
int __wrap_sched_setscheduler(pid_t pid, int policy, const sched_param* param);
int __wrap_prctl(int option, ...);
}
#define NOEXCEPT
#else
#define WAIT_CALL(name) name
#define REAL(type, name) preload::real<type>(#name)
// Where the C library's own symbol is not the call's name (preload.h).
#define REAL_NAMED(type, name, symbol) preload::real<type>(symbol)
#define NOEXCEPT noexcept
#endif

extern "C" {

int WAIT_CALL(sem_getvalue)(sem_t* sem, int* sval)
{
    ++counts.polls;
    static const auto next = REAL(int (*)(sem_t*, int*), sem_getvalue);
    return next(sem, sval);
}

int WAIT_CALL(sched_yield)() NOEXCEPT
{
    ++counts.yields;
    static const auto next = REAL(int (*)(), sched_yield);
    return next();
}

int WAIT_CALL(nanosleep)(const timespec* requested_time, timespec* remaining)
{
    ++counts.sleeps;
    static const auto next = REAL_NAMED(int (*)(const timespec*, timespec*), nanosleep, preload::kNanosleep);
    return next(requested_time, remaining);
}

int WAIT_CALL(clock_nanosleep)(clockid_t clock_id, int flags, const timespec* req, timespec* rem)
{
    ++counts.sleeps;
    static const auto next = REAL_NAMED(int (*)(clockid_t, int, const timespec*, timespec*), clock_nanosleep,
                                        preload::kClockNanosleep);
    return next(clock_id, flags, req, rem);
}

int WAIT_CALL(sched_setscheduler)(pid_t pid, int policy, const sched_param* param) NOEXCEPT
{
    ++counts.schedulers;
    static const auto next = REAL(int (*)(pid_t, int, const sched_param*), sched_setscheduler);
    return next(pid, policy, param);
}

int WAIT_CALL(prctl)(int option, ...) NOEXCEPT
{
    va_list args;
    va_start(args, option);
    const preload::PrctlArguments taken = preload::takePrctlArguments(args);
    va_end(args);
    if (option == PR_SET_TIMERSLACK) {
        ++counts.slacks;
    }
    static const auto next = REAL(int (*)(int, ...), prctl);
    return next(option, taken.more[0], taken.more[1], taken.more[2], taken.more[3]);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cppcoreguidelines-macro-usage)
