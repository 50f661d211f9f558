// What the test-only LD_PRELOAD libraries share: the next definition of a call they stand in
// for, which process of the program a call is made in, the clock the program would have read,
// and prctl's variable arguments, which they pass on as they came.
#ifndef MOTION_PINGPONG_TESTS_PRELOAD_H
#define MOTION_PINGPONG_TESTS_PRELOAD_H

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

namespace preload {

// Each definition here is static, its own in each library: two preload libraries loaded
// together would otherwise share the first one's, and RTLD_NEXT, which counts from the library
// that calls dlsym, would lead the second one back to itself.

// The definition the program would have called without the preload library.
template <typename Fn>
static Fn real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// True in a child forked through forkMarkingChild: calls made before the first fork, and in
// the process that made it, are the parent's.
static inline bool& inChild()
{
    static bool forked = false;
    return forked;
}

// The real fork, its child marked as such.
static inline pid_t forkMarkingChild()
{
    static const auto next = real<pid_t (*)()>("fork");
    const pid_t pid = next();
    if (pid == 0) {
        inChild() = true;
    }
    return pid;
}

// The C library's own names of the calls that take a timespec: where time_t was widened to 64
// bits on a 32-bit machine, the header leads each call to the 64-bit one, which dlsym must then
// be asked for.
#if defined(__USE_TIME_BITS64) && defined(__TIMESIZE) && __TIMESIZE == 32
constexpr const char* kSemClockwait = "__sem_clockwait64";
constexpr const char* kClockGettime = "__clock_gettime64";
constexpr const char* kNanosleep = "__nanosleep64";
constexpr const char* kClockNanosleep = "__clock_nanosleep_time64";
#else
constexpr const char* kSemClockwait = "sem_clockwait";
constexpr const char* kClockGettime = "clock_gettime";
constexpr const char* kNanosleep = "nanosleep";
constexpr const char* kClockNanosleep = "clock_nanosleep";
#endif

// clock_gettime as the program would have had it: the C library's once lookUpClock has run
// (from a constructor), and before that the system call itself, as dlsym may allocate and the
// clock is read by any library, an allocator among them.
using ClockGettime = int (*)(clockid_t, timespec*);

static inline ClockGettime& realClockGettime()
{
    static ClockGettime next = nullptr;
    return next;
}

static inline void lookUpClock()
{
    realClockGettime() = real<ClockGettime>(kClockGettime);
}

static inline int realClock(clockid_t clock_id, timespec* tp)
{
    if (realClockGettime() != nullptr) {
        return realClockGettime()(clock_id, tp);
    }
#if defined(__USE_TIME_BITS64) && defined(__TIMESIZE) && __TIMESIZE == 32
    return static_cast<int>(syscall(SYS_clock_gettime64, clock_id, tp));
#else
    return static_cast<int>(syscall(SYS_clock_gettime, clock_id, tp));
#endif
}

// prctl takes up to four more arguments, each passed as an unsigned long.
struct PrctlArguments {
    unsigned long more[4];
};

static inline PrctlArguments takePrctlArguments(va_list args)
{
    PrctlArguments taken{};
    for (unsigned long& value : taken.more) {
        // Each caller has called va_start; the analyser loses it through this call.
        value = va_arg(args, unsigned long);  // NOLINT(clang-analyzer-valist.Uninitialized)
    }
    return taken;
}

static inline int realPrctl(int option, const PrctlArguments& taken)
{
    static const auto next = real<int (*)(int, ...)>("prctl");
    return next(option, taken.more[0], taken.more[1], taken.more[2], taken.more[3]);
}

}  // namespace preload

#endif
