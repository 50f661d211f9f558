// Linked into every executable of the coverage build (-Wl,--wrap=_exit -Wl,--wrap=raise): a
// process that ends in _exit, or kills itself with raise(SIGKILL), writes its coverage counts
// first, as exit() would have. A process run under a file-size limit (the tests set the soft
// one) lifts it first, so that the counts are written whole: its own writes are over by then.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void liftFileSizeLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_FSIZE, &limit);
    }
}

// After the exit-time destructors of the program's objects (their lines are written under the
// limit), before the counts: libgcov writes them from a destructor of priority 100, and one of
// a higher number runs before it.
__attribute__((destructor(101))) void liftBeforeTheCounts()
{
    liftFileSizeLimit();
}

}  // namespace

extern "C" {

void __gcov_dump();
[[noreturn]] void __real__exit(int status);
int __real_raise(int sig);

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap=_exit gives the stand-in
[[noreturn]] void __wrap__exit(int status)
{
    liftFileSizeLimit();
    __gcov_dump();
    __real__exit(status);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap=raise gives the stand-in
int __wrap_raise(int sig)
{
    // Only the signal that cannot be caught: after any other the process may go on counting.
    if (sig == SIGKILL) {
        __gcov_dump();
    }
    return __real_raise(sig);
}

}  // extern "C"
