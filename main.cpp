// motion_pingpong: a child (ping) and a parent (pong) take strict turns over two named
// semaphores, each printing one motion reading per turn.
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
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
// gives up the processor before it polls again (Waiter).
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

// The opt-in build's wait after a failed poll. On a single core a spinning worker keeps the
// core until its time slice ends, so every hand-over would cost a whole slice: the worker
// gives the core away instead. A yield hands it over at once on most kernels and costs
// least where another core is free. But on CFS kernels (Debian 12's 6.1) a yield does not
// switch while the other worker is ahead by more than the wakeup granularity, as a freshly
// forked child is, and the parent would yield for milliseconds: once the yields have not
// brought the turn, a sleep takes this worker off the run queue, whatever the scheduler.
class Waiter {
public:
    // Each turn ends a wait; the next one starts with yields again.
    void turnTaken() { failedPolls = 0; }

    void afterFailedPoll()
    {
        if (failedPolls < kYieldsBeforeSleeping) {
            ++failedPolls;
            (void)sched_yield();
        } else {
            // Until the next timer event, a few microseconds (prepareWaiting sets the slack).
            const timespec none{};
            (void)nanosleep(&none, nullptr);
        }
    }

private:
    // Two: on a PC one yield now and then comes back before the other worker is done, and a
    // sleep there may last until the next tick where the idle core was handed back to a
    // hypervisor; the yields after a fork on CFS never bring the turn, however many.
    static constexpr int kYieldsBeforeSleeping = 2;
    int failedPolls = 0;  // in a row, in the current wait
};

void pingpong(bool parent)
{
    int i = 0;
    SensorTag q;
    Motion mot;
    Waiter waiter;

    for (;;) {
        semaphore.decrement();
        const int stateval = state.value();
        semaphore.increment();

        if (parent && stateval == STATE_ACTIVE_PARENT) {
            waiter.turnTaken();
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
            waiter.turnTaken();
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
            waiter.afterFailedPoll();
        }
        // Not this worker's turn: poll again at once (after the wait, in the opt-in build).
    }
}

// The opt-in build's settings for its waiting workers, made once before the fork so that both
// processes inherit them. Neither needs a privilege; one that fails leaves the run as it is
// without it, slower on some kernels but with the same turns and texts. Unused in the spin build.
[[maybe_unused]] void prepareWaiting()
{
    // A sleep of 0 ends at the next timer event plus the timer slack, 50 us by default: with
    // 1 ns a waiting worker is back as soon as the core is free again.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A SCHED_BATCH task does not preempt the running one when it wakes up. The forked child
    // then never starts ahead of the parent's first line on one kernel and behind it on the
    // other: EEVDF kernels (6.6 on) would run it first in some runs, CFS ones never.
    const sched_param normal{};
    (void)sched_setscheduler(0, SCHED_BATCH, &normal);
}

}  // namespace

int main()
{
    // A reader that goes away must not kill a worker that may hold the lock, leaving the other
    // waiting for ever: the write fails with EPIPE instead, and the run plays on to its end.
    (void)std::signal(SIGPIPE, SIG_IGN);
    if constexpr (MOTION_PINGPONG_YIELD != 0) {
        prepareWaiting();
    }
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
