// The parent's checks on its child, the message of a child that ended too soon, and the child's
// end with its parent.
#include "PartnerWatch.h"

#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// How long the parent waits for the lock before it asks whether the child still runs: a child
// that died holding the lock never releases it.
constexpr int kLockWaitMs = 100;

}  // namespace

std::string PartnerWatch::howItEnded(const siginfo_t& info)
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

bool PartnerWatch::childEnded(std::string& how) const
{
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    // ECHILD: with SIGCHLD ignored the kernel reaps the child at once and keeps no status.
    const bool ended = r == 0 ? info.si_pid == child : errno == ECHILD;
    if (ended) {
        // GCOVR_EXCL_BR_START: g++'s cleanup of an arm's temporary if the rest throws; both arms are taken
        how = r == 0 ? howItEnded(info) : "its status was not kept";
        // GCOVR_EXCL_BR_STOP
    }
    return ended;
}

void PartnerWatch::takeLock()
{
    std::string how;
    while (!lock.decrementWithin(kLockWaitMs)) {
        if (childEnded(how)) {
            // No other process can release it now: a free lock is taken, a held one is the
            // dead child's. A normal end returns: the child may end as soon as it has raised
            // the state, before this process has seen it.
            (void)lock.decrementWithin(0);
            if (!isRunOver()) {
                endRun(how);
            }
            break;
        }
    }
}

void PartnerWatch::endRun(const std::string& how) const
{
    std::cerr << "motion_pingpong: child process " + std::to_string(child) +
                     " ended before the run was over: " + how + "\n";
    std::exit(1);
}

void endWithParent(pid_t parent)
{
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL);
    if (getppid() != parent) {
        (void)raise(SIGKILL);
    }
}

void outliveParent()
{
    (void)prctl(PR_SET_PDEATHSIG, 0UL, 0UL, 0UL, 0UL);
}
