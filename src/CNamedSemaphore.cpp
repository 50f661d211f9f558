// CNamedSemaphore: exclusive creation, post, wait, read and removal of one named semaphore.
#include "CNamedSemaphore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
