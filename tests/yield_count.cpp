// Test-only LD_PRELOAD library: counts each process's sched_yield calls and, at exit, appends
// "<pid> <count>" as one line to the file named by YIELD_COUNT_FILE.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Forked children inherit the parent's count at the fork; only yields after it are theirs.
unsigned long yields = 0;

void resetInChild()
{
    yields = 0;
}

__attribute__((constructor)) void install()
{
    pthread_atfork(nullptr, nullptr, resetInChild);
}

// Runs after the program's own exit-time destructors, so it sees every yield.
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
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ld %lu\n", static_cast<long>(getpid()), yields);
    if (n > 0) {
        // One short write with O_APPEND: the two processes' lines never mix.
        [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(n));
    }
    close(fd);
}

}  // namespace

extern "C" int sched_yield()
{
    ++yields;
    static const auto next = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "sched_yield"));
    return next();
}
