// Linked into every executable of the coverage build (-Wl,--wrap=_exit -Wl,--wrap=raise): a
// process that ends in _exit, or kills itself with raise(SIGKILL), writes its coverage counts
// first, as exit() would have.
#include <signal.h>
#include <unistd.h>

extern "C" {

void __gcov_dump();
[[noreturn]] void __real__exit(int status);
int __real_raise(int sig);

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap=_exit gives the stand-in
[[noreturn]] void __wrap__exit(int status)
{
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
