// Linked into every executable of the coverage build (-Wl,--wrap=_exit): a process that ends
// in _exit writes its coverage counts first, as exit() would have.
#include <unistd.h>

extern "C" {

void __gcov_dump();
[[noreturn]] void __real__exit(int status);

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name --wrap=_exit gives the stand-in
[[noreturn]] void __wrap__exit(int status)
{
    __gcov_dump();
    __real__exit(status);
}

}  // extern "C"
