// motion_pingpong: a child (ping) and a parent (pong) take strict turns over two named
// semaphores, each printing one motion reading per turn.
#include <sched.h>
#include <unistd.h>

#include <iostream>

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
            mot = q.getMotion();
            mot.print();
            std::cout << "pong" << std::endl << std::flush;
            state.decrement();
            semaphore.increment();
        } else if (!parent && stateval == STATE_ACTIVE_CHILD) {
            semaphore.decrement();
            ++i;
            std::cout << "Child says:" << std::endl << std::flush;
            mot = q.getMotion();
            mot.print();
            std::cout << "ping: " << i << std::endl << std::flush;
            state.increment();
            // Both raises within one holding of the lock: the parent never sees a tenth turn.
            if (i > kPings - 1) {
                state.increment();
            }
            semaphore.increment();
        } else if (stateval == STATE_TERMINATE) {
            if (parent) {
                std::cout << "Parent says: TIME TO TERMINATE!" << std::endl << std::flush;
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
    const pid_t pid = fork();
    if (pid > 0) {
        std::cout << "FORKED  PARENT" << std::endl;
        pingpong(true);
    } else if (pid == 0) {
        std::cout << "FORKED  CHILD" << std::endl;
        pingpong(false);
    }
    // A failed fork plays no turn; the exit-time destructors still remove both names.
    return 0;
}
