// motion_pingpong: a child (ping) and a parent (pong) take strict turns over two named
// semaphores, each printing one motion reading per turn.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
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
// On one core a worker sleeps first: beside another busy process, each yield on EEVDF kernels
// (6.6 on) handed the core to that one for a whole slice, and the sleeps did not
// (doc/performance.md has the figures). But on a PC a sleep of 0 may come back without
// having left the core, so every third step there is still a yield.
// A wait far longer than any hand-over means the partner is stopped or gone: the worker then
// sleeps in growing steps, leaving the core idle, instead of waking thousands of times a second.
class Waiter {
public:
    // Each turn ends a wait; the next one starts with the quick steps again.
    void turnTaken() { failedPolls = 0; }

    // The wait sleeps in growing steps: each step is long enough to look at the child after it.
    bool sleepsLong() const { return stranded; }

    void afterFailedPoll()
    {
        if (failedPolls == 0) {
            longSleep = kFirstLongSleep;
            stranded = false;
        }
        ++failedPolls;
        if (stranded || (failedPolls % kPollsPerClockRead == 0 && waitedTooLong())) {
            stranded = true;
            (void)nanosleep(&longSleep, nullptr);
            if (longSleep.tv_nsec < kLongestSleepNs) {
                longSleep.tv_nsec *= 2;
            }
        } else if (yieldsNow()) {
            (void)sched_yield();
        } else {
            // Until the next timer event, a few microseconds (prepareWaiting sets the slack).
            const timespec none{};
            (void)nanosleep(&none, nullptr);
        }
    }

private:
    bool yieldsNow() const
    {
        if (one_core) {
            return failedPolls % kSleepsPerYieldOnOneCore == 0;
        }
        return failedPolls <= kYieldsBeforeSleeping;
    }

    static timespec now()
    {
        timespec t{};
        (void)clock_gettime(CLOCK_MONOTONIC, &t);
        return t;
    }

    // From the first clock read of the wait on: most waits end before it, and read no clock.
    bool waitedTooLong()
    {
        const timespec t = now();
        if (failedPolls == kPollsPerClockRead) {
            started = t;
            return false;
        }
        const long long waitedNs = (static_cast<long long>(t.tv_sec) - started.tv_sec) * 1000000000LL +
                                   (t.tv_nsec - started.tv_nsec);
        return waitedNs >= kStrandedAfterNs;
    }

    // Two: on a PC one yield now and then comes back before the other worker is done, and a
    // sleep there may last until the next tick where the idle core was handed back to a
    // hypervisor; the yields after a fork on CFS never bring the turn, however many.
    static constexpr int kYieldsBeforeSleeping = 2;
    // On one core: two sleeps, then a yield, and again. Most waits on the board end within two.
    static constexpr int kSleepsPerYieldOnOneCore = 3;
    // A hand-over takes well under a millisecond even on the board beside a busy process.
    static constexpr long long kStrandedAfterNs = 50LL * 1000 * 1000;
    // The clock is read now and then only: on the board each read is a system call.
    static constexpr int kPollsPerClockRead = 16;
    static_assert(kYieldsBeforeSleeping < kPollsPerClockRead, "the yields come before any long sleep");
    static constexpr timespec kFirstLongSleep{0, 1000L * 1000};
    static constexpr long kLongestSleepNs = 64L * 1000 * 1000;
    int failedPolls = 0;  // in a row, in the current wait
    timespec started{};
    timespec longSleep = kFirstLongSleep;
    bool stranded = false;  // the current wait sleeps in growing steps
};

// How often a parent whose poll failed asks whether the child still runs: in the spin build a
// poll takes about a microsecond, in the opt-in build a quick wait step far longer, and once its
// wait sleeps long, after every sleep (64 ms at most). Either way a dead child is seen well
// within a second, and the question costs nothing against the run.
constexpr int kPollsPerChildCheck = MOTION_PINGPONG_YIELD != 0 ? 16 : 4096;

// How long the parent waits for the lock before it asks whether the child still runs: a child
// that died holding the lock never releases it.
constexpr int kLockWaitMs = 100;

// The child's end as the parent's message tells it.
std::string howItEnded(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED) {
        return "exit status " + std::to_string(info.si_status);
    }
    std::string how =
        "killed by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
    if (info.si_code == CLD_DUMPED) {
        how += ", core dumped";
    }
    return how;
}

// Whether the forked child has ended; `how` then tells how, as the parent's message does. The
// child is left unreaped (WNOWAIT), as after a normal run.
bool childEnded(std::string& how)
{
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(child_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // ECHILD: with SIGCHLD ignored the kernel reaps the child at once and keeps no status.
    const bool ended = r == 0 ? info.si_pid == child_pid : errno == ECHILD;
    if (ended) {
        how = r == 0 ? howItEnded(info) : "its status was not kept";
    }
    return ended;
}

// With the lock held by this process: a child that has ended without raising the state to
// STATE_TERMINATE will never play again. The parent says so in one line and ends with 1, its
// exit-time destructors removing both names. A normal end returns: the child may end as soon
// as it has raised the state, before this process has seen it.
void endUnlessTerminated(const std::string& how)
{
    if (state.value() == STATE_TERMINATE) {
        return;
    }
    std::cerr << "motion_pingpong: child process " + std::to_string(child_pid) +
                     " ended before the run was over: " + how + "\n";
    std::exit(1);
}

// The lock, as the parent takes it. Once the child has ended, only this process uses the names:
// a lock that stays taken is the dead child's, and this process goes on as its holder.
void parentTakesLock()
{
    std::string how;
    while (!semaphore.decrementWithin(kLockWaitMs)) {
        if (childEnded(how)) {
            // No other process can release it now: a free lock is taken, a held one is the
            // dead child's.
            (void)semaphore.decrementWithin(0);
            endUnlessTerminated(how);
            break;
        }
    }
}

// Called by the parent while it waits for the child's turn.
void checkChild()
{
    std::string how;
    if (!childEnded(how)) {
        return;
    }
    parentTakesLock();
    endUnlessTerminated(how);
    semaphore.increment();
}

// Whether this process runs under a real-time policy, where a spinning worker on the one core
// it shares with its partner would never let the partner run.
bool realTime()
{
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// The lock, taken by either worker: only the parent needs to see a dead partner holding it, as a
// child whose parent has died is killed.
void takeLock(bool parent)
{
    if (parent) {
        parentTakesLock();
    } else {
        semaphore.decrement();
    }
}

// The child ends with its parent: a parent that has died will never play again. A signal,
// not a handler, so that nothing of the child runs on; if the parent died before the request
// was made, no signal comes, and the child ends itself the same way.
void endWithParent(pid_t parent)
{
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL);
    if (getppid() != parent) {
        (void)raise(SIGKILL);
    }
}

void pingpong(bool parent)
{
    int i = 0;
    SensorTag q;
    Motion mot;
    Waiter waiter;
    int failedPolls = 0;  // in a row, for the parent's checks on the child
    [[maybe_unused]] const bool yieldsAfterFailedPoll = MOTION_PINGPONG_YIELD == 0 && realTime();

    for (;;) {
        takeLock(parent);
        const int stateval = state.value();
        semaphore.increment();

        if (parent && stateval == STATE_ACTIVE_PARENT) {
            waiter.turnTaken();
            failedPolls = 0;
            takeLock(parent);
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
                // The parent may now end before this process does, as a normal end.
                (void)prctl(PR_SET_PDEATHSIG, 0UL, 0UL, 0UL, 0UL);
                state.increment();
            }
            semaphore.increment();
        } else if (stateval == STATE_TERMINATE) {
            if (parent) {
                std::cout << "Parent says: TIME TO TERMINATE!" << std::endl << std::flush;
                noteOutput();
            }
            return;
        } else {
            // Not this worker's turn: poll again at once (after the wait, in the opt-in build).
            // The first failed poll of each wait checks too, so that a child ended between
            // two of the parent's turns is seen before the next thousands of polls.
            if (parent && (failedPolls++ % kPollsPerChildCheck == 0 || waiter.sleepsLong())) {
                checkChild();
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
    // Taken once, as a later change of affinity is rare and changes no turn.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    one_core = sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) == 1;
    // Only from the normal policy: a real-time one is the user's choice, and its workers give
    // the core away anyway.
    const sched_param normal{};
    if (sched_getscheduler(0) == SCHED_OTHER) {
        (void)sched_setscheduler(0, SCHED_BATCH, &normal);
    }
}

}  // namespace

int main()
{
    if constexpr (MOTION_PINGPONG_YIELD != 0) {
        prepareWaiting();
    }
    const pid_t self = getpid();
    const pid_t pid = fork();
    const int forkErrno = errno;
    if (pid > 0) {
        child_pid = pid;
        std::cout << "FORKED  PARENT" << std::endl;
        noteOutput();
        pingpong(true);
    } else if (pid == 0) {
        endWithParent(self);
        std::cout << "FORKED  CHILD" << std::endl;
        noteOutput();
        pingpong(false);
    } else {
        // Deviation: a failed fork is told and ends with 1, not silently with 0, as a run that
        // played no turn is no success. The exit-time destructors still remove both names.
        std::cerr << std::string("motion_pingpong: cannot fork: ") + std::strerror(forkErrno) + "\n";
        return 1;
    }
    // 1, not 0, when standard output failed: a lost transcript is not a success.
    return runStatus();
}
