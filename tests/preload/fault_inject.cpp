// Test-only LD_PRELOAD library: makes the Nth call of one semaphore function, of fork, or of
// a scheduler setting (sched_setscheduler, prctl) fail with a chosen errno, or stops the
// process there so that a test can look at what it holds; and can make the process seem to run
// under a scheduling policy it does not have.
//
//   FAULT_FUNC   sem_open, sem_close, sem_unlink, sem_post, sem_wait, sem_clockwait,
//                sem_getvalue, fork, sched_setscheduler or prctl
//   FAULT_NTH    which call fails, counting from 1 (default 1)
//   FAULT_ERRNO  the errno it fails with (default EINVAL)
//   FAULT_WHO    parent, child or any (default): count only calls made before the first
//                fork and in the original process, or only calls in a forked child
//   FAULT_ACTION fail (default); pause: at that call the process waits 50 ms, then makes the
//                call as usual; or stop: at that call the process writes
//                "<pid> <timer slack in ns> <scheduling policy>" to the file FAULT_REPORT (its
//                own state, which another process may not be allowed to read), stops itself
//                with SIGSTOP and, once continued, makes the call as usual
//   FAULT_POLICY the scheduling policy that sched_getscheduler reports (a number, such as 1 for
//                SCHED_FIFO), whatever the process runs under; unset: the real one
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preload.h"

namespace {

using preload::real;

unsigned calls = 0;

// Writes this process's report whole under a temporary name first, so that a reader that
// sees the file sees all of it, then stops until the test continues it.
void reportAndStop()
{
    const char* path = std::getenv("FAULT_REPORT");
    if (path != nullptr) {
        const std::string partial = std::string(path) + ".partial";
        if (FILE* f = std::fopen(partial.c_str(), "w")) {
            (void)std::fprintf(f, "%ld %d %d\n", static_cast<long>(getpid()),
                               preload::realPrctl(PR_GET_TIMERSLACK, preload::PrctlArguments{}),
                               sched_getscheduler(0));
            (void)std::fclose(f);
            (void)std::rename(partial.c_str(), path);
        }
    }
    (void)std::raise(SIGSTOP);
}

// True when this call of `func` is the one to fail; sets errno then. A call chosen to stop at
// stops there and does not fail.
bool shouldFail(const char* func)
{
    const char* target = std::getenv("FAULT_FUNC");
    if (target == nullptr || std::strcmp(target, func) != 0) {
        return false;
    }
    const char* who = std::getenv("FAULT_WHO");
    if (who != nullptr && ((std::strcmp(who, "parent") == 0 && preload::inChild()) ||
                           (std::strcmp(who, "child") == 0 && !preload::inChild()))) {
        return false;
    }
    const char* nth = std::getenv("FAULT_NTH");
    const unsigned wanted = nth != nullptr ? static_cast<unsigned>(std::strtoul(nth, nullptr, 10)) : 1U;
    if (++calls != wanted) {
        return false;
    }
    const char* action = std::getenv("FAULT_ACTION");
    if (action != nullptr && std::strcmp(action, "pause") == 0) {
        const int saved = errno;
        // poll, not a sleep call, which a counting preload library would count.
        (void)poll(nullptr, 0, 50);
        errno = saved;
        return false;
    }
    if (action != nullptr && std::strcmp(action, "stop") == 0) {
        const int saved = errno;
        reportAndStop();
        errno = saved;
        return false;
    }
    const char* err = std::getenv("FAULT_ERRNO");
    errno = err != nullptr ? static_cast<int>(std::strtol(err, nullptr, 10)) : EINVAL;
    return true;
}

}  // namespace

extern "C" {

sem_t* sem_open(const char* name, int oflag, ...)
{
    mode_t mode = 0;
    unsigned value = 0;
    if ((oflag & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, oflag);
        mode = static_cast<mode_t>(va_arg(ap, unsigned));
        value = va_arg(ap, unsigned);
        va_end(ap);
    }
    if (shouldFail("sem_open")) {
        return SEM_FAILED;
    }
    static const auto next = real<sem_t* (*)(const char*, int, ...)>("sem_open");
    return next(name, oflag, mode, value);
}

int sem_close(sem_t* sem)
{
    if (shouldFail("sem_close")) {
        return -1;
    }
    static const auto next = real<int (*)(sem_t*)>("sem_close");
    return next(sem);
}

int sem_unlink(const char* name)
{
    if (shouldFail("sem_unlink")) {
        return -1;
    }
    static const auto next = real<int (*)(const char*)>("sem_unlink");
    return next(name);
}

int sem_post(sem_t* sem)
{
    if (shouldFail("sem_post")) {
        return -1;
    }
    static const auto next = real<int (*)(sem_t*)>("sem_post");
    return next(sem);
}

int sem_wait(sem_t* sem)
{
    if (shouldFail("sem_wait")) {
        return -1;
    }
    static const auto next = real<int (*)(sem_t*)>("sem_wait");
    return next(sem);
}

int sem_clockwait(sem_t* sem, clockid_t clock, const timespec* abstime)
{
    if (shouldFail("sem_clockwait")) {
        return -1;
    }
    static const auto next = real<int (*)(sem_t*, clockid_t, const timespec*)>(preload::kSemClockwait);
    return next(sem, clock, abstime);
}

int sem_getvalue(sem_t* sem, int* sval)
{
    if (shouldFail("sem_getvalue")) {
        return -1;
    }
    static const auto next = real<int (*)(sem_t*, int*)>("sem_getvalue");
    return next(sem, sval);
}

pid_t fork()
{
    if (shouldFail("fork")) {
        return -1;
    }
    return preload::forkMarkingChild();
}

int sched_getscheduler(pid_t pid) noexcept
{
    if (const char* policy = std::getenv("FAULT_POLICY")) {
        return static_cast<int>(std::strtol(policy, nullptr, 10));
    }
    static const auto next = real<int (*)(pid_t)>("sched_getscheduler");
    return next(pid);
}

int sched_setscheduler(pid_t pid, int policy, const sched_param* param) noexcept
{
    if (shouldFail("sched_setscheduler")) {
        return -1;
    }
    static const auto next = real<int (*)(pid_t, int, const sched_param*)>("sched_setscheduler");
    return next(pid, policy, param);
}

int prctl(int option, ...) noexcept
{
    va_list args;
    va_start(args, option);
    const preload::PrctlArguments taken = preload::takePrctlArguments(args);
    va_end(args);
    if (shouldFail("prctl")) {
        return -1;
    }
    return preload::realPrctl(option, taken);
}

}  // extern "C"
