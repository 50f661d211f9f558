// Each worker's watch on its partner: the parent sees a child that has ended before the run was
// over, and ends the run; the child ends with its parent.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "CNamedSemaphore.h"

// The parent's watch on its forked child.
class PartnerWatch {
public:
    // `runOver`, asked with `lock` held, tells whether the state says that the run is over.
    PartnerWatch(pid_t forkedChild, CNamedSemaphore& runLock, bool (*runOver)()) noexcept
        : child(forkedChild), lock(runLock), isRunOver(runOver)
    {
    }

    // The child's end as the parent's message tells it.
    static std::string howItEnded(const siginfo_t& info);

    // Whether the child has ended; `how` then tells how, as the parent's message does. The
    // child is left unreaped (WNOWAIT), as after a normal run.
    bool childEnded(std::string& how) const;

    // The lock, as the parent takes it. Once the child has ended, only this process uses the
    // names: a lock that stays taken is the dead child's, and this process goes on as its holder.
    void takeLock();

    // The end of a run whose child has ended before raising the state to its end: it will never
    // play again. The parent says so in one line and ends with 1, its exit-time destructors
    // removing both names.
    [[noreturn]] void endRun(const std::string& how) const;

private:
    pid_t child;
    CNamedSemaphore& lock;
    bool (*isRunOver)();
};

// The child ends with its parent: a parent that has died will never play again. A signal,
// not a handler, so that nothing of the child runs on; if the parent died before the request
// was made, no signal comes, and the child ends itself the same way.
void endWithParent(pid_t parent);

// From the child's last raise of the state on, the parent may end before this process does, as
// at a normal end: the child no longer ends with it.
void outliveParent();
