// The counters of motion_pingpong_counted, a bench-only build of the program linked with
// --wrap for the calls a waiting worker makes: at exit each process appends
// "<pid> parent|child <polls> <yields> <sleeps>" as one line to the file named by
// MOTION_PINGPONG_COUNT_FILE.
// A poll is a read of the turn (sem_getvalue), as the program reads it nowhere else. Linked
// static, as on the board, no preload library could count them.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The names that --wrap gives the real calls and their stand-ins.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
int __real_sem_getvalue(sem_t* sem, int* value);
int __real_sched_yield();
int __real_nanosleep(const timespec* request, timespec* remaining);
int __wrap_sem_getvalue(sem_t* sem, int* value);
int __wrap_sched_yield();
int __wrap_nanosleep(const timespec* request, timespec* remaining);
}

namespace {

struct Counts {
    bool child = false;  // the process is the forked one
    unsigned long polls = 0;
    unsigned long yields = 0;
    unsigned long sleeps = 0;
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

// Runs after the program's own exit-time destructors.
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
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "%ld %s %lu %lu %lu\n", static_cast<long>(getpid()),
                      counts.child ? "child" : "parent", counts.polls, counts.yields, counts.sleeps);
    if (n > 0) {
        // One short write with O_APPEND: the two processes' lines never mix.
        [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(n));
    }
    (void)close(fd);
}

}  // namespace

int __wrap_sem_getvalue(sem_t* sem, int* value)
{
    ++counts.polls;
    return __real_sem_getvalue(sem, value);
}

int __wrap_sched_yield()
{
    ++counts.yields;
    return __real_sched_yield();
}

int __wrap_nanosleep(const timespec* request, timespec* remaining)
{
    ++counts.sleeps;
    return __real_nanosleep(request, remaining);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
