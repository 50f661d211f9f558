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
#include "OutputStatus.h"
#include "PartnerWatch.h"
#include "SensorTag.h"
#include "YieldWait.h"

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

// A write that a reader going away (SIGPIPE) or a file-size limit (SIGXFSZ) refuses must not
// kill a worker that may hold the lock, leaving the other waiting for ever: the write fails
// (EPIPE, EFBIG) instead, and the run plays on to its end. Set before the names are made, as
// sem_open writes a temporary file too: killed there, it would leave that file behind.
bool ignoreWriteSignals() noexcept
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return true;
}
const bool write_signals_ignored = ignoreWriteSignals();

// Created in this order before main and destroyed in reverse at exit. Neither constructor
// throws: a failed start ends the process in CNamedSemaphore::exitproc.
// NOLINTBEGIN(cert-err58-cpp)
CNamedSemaphore semaphore(sem_name1, 1);  // lock around every read and change of state
CNamedSemaphore state(sem_name2, 1);      // its count is the turn
// NOLINTEND(cert-err58-cpp)

// The forked child, in the parent; 0 in the child.
pid_t child_pid = 0;

// This process may run on one core only (prepareWaiting, before the fork).
bool one_core = false;

// Each worker's standard output, noted right after each output statement.
OutputStatus stdout_status(std::cout);

// How often a parent whose poll failed asks whether the child still runs: in the spin build a
// poll takes about a microsecond, in the opt-in build a quick wait step far longer, and once its
// wait sleeps long, after every sleep (64 ms at most). Either way a dead child is seen well
// within a second, and the question costs nothing against the run.
constexpr unsigned kPollsPerChildCheck = MOTION_PINGPONG_YIELD != 0 ? 16 : 4096;

// With the lock held: whether the child has raised the state to its end.
bool runIsOver()
{
    return state.value() == STATE_TERMINATE;
}

// The lock, taken by either worker: only the parent needs to see a dead partner holding it, as a
// child whose parent has died is killed.
void takeLock(bool parent, PartnerWatch& watch)
{
    if (parent) {
        watch.takeLock();
    } else {
        semaphore.decrement();
    }
}

// One poll: the turn, read with the lock held.
int pollState(bool parent, PartnerWatch& watch)
{
    takeLock(parent, watch);
    const int stateval = state.value();
    semaphore.increment();
    return stateval;
}

// Called by the parent while it waits for the child's turn: once the child has ended, only
// this process uses the names, and a state short of STATE_TERMINATE will never change again.
void checkChild(PartnerWatch& watch)
{
    std::string how;
    if (!watch.childEnded(how)) {
        return;
    }
    if (pollState(true, watch) != STATE_TERMINATE) {
        watch.endRun(how);
    }
}

void pingpong(bool parent)
{
    int i = 0;
    SensorTag q;
    Motion mot;
    Waiter waiter(one_core);
    PartnerWatch watch(child_pid, semaphore, &runIsOver);  // the parent's only
    [[maybe_unused]] const bool yieldsAfterFailedPoll = MOTION_PINGPONG_YIELD == 0 && realTime();

    for (;;) {
        const int stateval = pollState(parent, watch);

        if (parent && stateval == STATE_ACTIVE_PARENT) {
            waiter.turnTaken();
            takeLock(parent, watch);
            std::cout << "Parent says:" << std::endl << std::flush;
            stdout_status.noteOutput();
            mot = q.getMotion();
            mot.print();
            std::cout << "pong" << std::endl << std::flush;
            stdout_status.noteOutput();
            state.decrement();
            semaphore.increment();
        } else if (!parent && stateval == STATE_ACTIVE_CHILD) {
            waiter.turnTaken();
            semaphore.decrement();
            ++i;
            std::cout << "Child says:" << std::endl << std::flush;
            stdout_status.noteOutput();
            mot = q.getMotion();
            mot.print();
            std::cout << "ping: " << i << std::endl << std::flush;
            stdout_status.noteOutput();
            state.increment();
            // Both raises within one holding of the lock: the parent never sees a tenth turn.
            if (i > kPings - 1) {
                outliveParent();
                state.increment();
            }
            semaphore.increment();
        } else if (stateval == STATE_TERMINATE) {
            if (parent) {
                std::cout << "Parent says: TIME TO TERMINATE!" << std::endl << std::flush;
                stdout_status.noteOutput();
            }
            return;
        } else {
            // Not this worker's turn: poll again at once (after the wait, in the opt-in build).
            const unsigned failedPolls = waiter.pollFailed();
            // The first failed poll of each wait checks too, so that a child ended between
            // two of the parent's turns is seen before the next thousands of polls.
            if (parent && ((failedPolls - 1) % kPollsPerChildCheck == 0 || waiter.sleepsLong())) {
                checkChild(watch);
            }
            if constexpr (MOTION_PINGPONG_YIELD != 0) {
                waiter.afterFailedPoll();
            } else if (yieldsAfterFailedPoll) {
                // A real-time worker keeps the core until it blocks or yields: it hands it to
                // its partner, which runs under the same policy and priority.
                (void)sched_yield();
            }
        }
    }
}

}  // namespace

int main()
{
    if constexpr (MOTION_PINGPONG_YIELD != 0) {
        one_core = prepareWaiting();
    }
    const pid_t self = getpid();
    const pid_t pid = fork();
    const int forkErrno = errno;
    if (pid > 0) {
        child_pid = pid;
        std::cout << "FORKED  PARENT" << std::endl;
        stdout_status.noteOutput();
        pingpong(true);
    } else if (pid == 0) {
        endWithParent(self);
        std::cout << "FORKED  CHILD" << std::endl;
        stdout_status.noteOutput();
        pingpong(false);
    } else {
        // Deviation: a failed fork is told and ends with 1, not silently with 0, as a run that
        // played no turn is no success. The exit-time destructors still remove both names.
        std::cerr << std::string("motion_pingpong: cannot fork: ") + std::strerror(forkErrno) + "\n";
        return 1;
    }
    // 1, not 0, when standard output failed: a lost transcript is not a success.
    return stdout_status.runStatus(std::cerr);
}
