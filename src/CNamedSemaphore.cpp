// CNamedSemaphore: exclusive creation, post, wait, read and removal of one named semaphore.
#include "CNamedSemaphore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "ErrnoName.h"

namespace {

constexpr mode_t kPermissions = 0644;

// True while a destructor runs. In this class's use a destructor runs inside exit(),
// and exit() must not be entered a second time from there.
bool destructor_running = false;

}  // namespace

CNamedSemaphore::CNamedSemaphore(const char* name, int value)
{
    semaphore = sem_open(name, O_CREAT | O_EXCL, kPermissions, static_cast<unsigned>(value));
    if (semaphore == SEM_FAILED) {
        exitproc("Error opening", errno);
    }
    remember_my_creator = getpid();
    remember_my_name = name;
}

CNamedSemaphore::~CNamedSemaphore()
{
    destructor_running = true;
    std::cout << "Destructor for " << remember_my_name << " Called by: ";
    if (sem_close(semaphore) == -1) {
        exitproc("Error closing", errno);
    }
    if (getpid() == remember_my_creator) {
        std::cout << " PARENT" << std::endl;
        if (sem_unlink(remember_my_name) == -1) {
            exitproc("Error unlinking", errno);
        }
    } else {
        std::cout << " CHILD" << std::endl;
    }
    destructor_running = false;
}

void CNamedSemaphore::increment()
{
    if (sem_post(semaphore) == -1) {
        exitproc("Error INCREMENTING", errno);
    }
}

void CNamedSemaphore::decrement()
{
    if (sem_wait(semaphore) == -1) {
        exitproc("Error DECREMENTING", errno);
    }
}

bool CNamedSemaphore::decrementWithin(int milliseconds)
{
    // A time long past takes a free count at once and reads no clock (a system call on some
    // boards, and most takes find the count free); only a count that is taken needs a deadline.
    timespec until{};
    int taken = sem_clockwait(semaphore, CLOCK_MONOTONIC, &until);
    if (taken == -1 && errno == ETIMEDOUT) {
        // The monotonic clock, so that a change of the time of day neither ends nor stretches it;
        // read coarse (a tick behind at most), as the deadline needs no finer, and the program's
        // own fine reads of it stay those of its waits.
        (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &until);
        constexpr long kNsPerSecond = 1000L * 1000 * 1000;
        const long long ns = until.tv_nsec + static_cast<long long>(milliseconds) * 1000 * 1000;
        until.tv_sec += static_cast<time_t>(ns / kNsPerSecond);
        until.tv_nsec = static_cast<long>(ns % kNsPerSecond);
        taken = sem_clockwait(semaphore, CLOCK_MONOTONIC, &until);
    }
    if (taken == 0) {
        return true;
    }
    // EINTR: a stop and continue of this process, say; the caller asks again as after a timeout.
    if (errno == ETIMEDOUT || errno == EINTR) {
        return false;
    }
    exitproc("Error DECREMENTING in time", errno);
}

int CNamedSemaphore::value()
{
    int val = 0;
    if (sem_getvalue(semaphore, &val) == -1) {
        exitproc("Error getting value", errno);
    }
    return val;
}

void CNamedSemaphore::exitproc(const char* text, int err)
{
    std::cout << text << ": ";
    std::cerr << errno_name::of(err);  // std::cerr is tied to std::cout, which it flushes first
    std::cout << std::endl;
    if (destructor_running) {
        // Re-entering exit() from a destructor it is running is undefined; stdout is already
        // flushed, so end here, leaving any remaining static objects undestroyed.
        _exit(1);
    }
    std::exit(1);
}
