// motion_pingpong: a child (ping) and a parent (pong) take strict turns over two named
// semaphores, each printing one motion reading per turn.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "CNamedSemaphore.h"
#include "Motion.h"
#include "SensorTag.h"

// The turn, held as the count of the "/state" semaphore.
enum EProc_State {
    STATE_ACTIVE_CHILD = 1,
    STATE_ACTIVE_PARENT = 2,
    STATE_TERMINATE = 3,
};

// 1 in the opt-in build (CMake option MOTION_PINGPONG_YIELD): a worker that is not on turn
// yields the processor before it polls again.
#ifndef MOTION_PINGPONG_YIELD
#define MOTION_PINGPONG_YIELD 0
#endif

namespace {

constexpr int kPings = 10;

const char sem_name1[] = "/semaphore";
const char sem_name2[] = "/state";

// Created in this order before main and destroyed in reverse at exit. Neither constructor
// throws: a failed start ends the process in CNamedSemaphore::exitproc.
// NOLINTBEGIN(cert-err58-cpp)
CNamedSemaphore semaphore(sem_name1, 1);  // lock around every read and change of state
CNamedSemaphore state(sem_name2, 1);      // its count is the turn
// NOLINTEND(cert-err58-cpp)

// The errno of this process's first failed write to standard output; -1 while none has failed.
int stdout_errno = -1;

// Called right after each output statement, before any other call can change errno: once the
// stream has failed, later writes to it do nothing, so the errno seen here is the failed write's
// (a failure inside mot.print() is seen after the turn's last line, which then writes nothing).
void noteOutput()
{
    if (stdout_errno < 0 && std::cout.fail()) {
        stdout_errno = errno;
    }
}

// The status of a process whose run is over. A failed standard output is told on standard
// error in one write, so that the two processes' lines do not mix; a reader that went away
// (EPIPE) is not, as a writer into a pipe ends quietly then.
int runStatus()
{
    if (stdout_errno < 0) {
        return 0;
    }
    if (stdout_errno != EPIPE) {
        std::string line = "motion_pingpong: cannot write standard output";
        if (stdout_errno != 0) {
            line += std::string(": ") + std::strerror(stdout_errno);
        }
        std::cerr << line + "\n";
    }
    return 1;
}

void pingpong(bool parent)
{
    int i = 0;
    SensorTag q;
    Motion mot;

    for (;;) {
        semaphore.decrement();
        const int stateval = state.value();
        semaphore.increment();

        if (parent && stateval == STATE_ACTIVE_PARENT) {
            semaphore.decrement();
            std::cout << "Parent says:" << std::endl << std::flush;
            noteOutput();
            mot = q.getMotion();
            mot.print();
            std::cout << "pong" << std::endl << std::flush;
            noteOutput();
            state.decrement();
            semaphore.increment();
        } else if (!parent && stateval == STATE_ACTIVE_CHILD) {
            semaphore.decrement();
            ++i;
            std::cout << "Child says:" << std::endl << std::flush;
            noteOutput();
            mot = q.getMotion();
            mot.print();
            std::cout << "ping: " << i << std::endl << std::flush;
            noteOutput();
            state.increment();
            // Both raises within one holding of the lock: the parent never sees a tenth turn.
            if (i > kPings - 1) {
                state.increment();
            }
            semaphore.increment();
        } else if (stateval == STATE_TERMINATE) {
            if (parent) {
                std::cout << "Parent says: TIME TO TERMINATE!" << std::endl << std::flush;
                noteOutput();
            }
            return;
        } else if constexpr (MOTION_PINGPONG_YIELD != 0) {
            // On a single core a spinning worker keeps the core until its time slice ends, so
            // every hand-over would cost a whole slice: give the core to the other worker first.
            sched_yield();
        }
        // Not this worker's turn: poll again at once (once the core came back, in the opt-in build).
    }
}

}  // namespace

int main()
{
    // A reader that goes away must not kill a worker that may hold the lock, leaving the other
    // waiting for ever: the write fails with EPIPE instead, and the run plays on to its end.
    (void)std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid > 0) {
        std::cout << "FORKED  PARENT" << std::endl;
        noteOutput();
        pingpong(true);
    } else if (pid == 0) {
        std::cout << "FORKED  CHILD" << std::endl;
        noteOutput();
        pingpong(false);
    }
    // A failed fork plays no turn; the exit-time destructors still remove both names.
    // 1, not 0, when standard output failed: a lost transcript is not a success.
    return runStatus();
}
