// Tests of the parent's watch on its child, in process: how a child's end is told for each way
// it ends, whether a child has ended, and the lock that a dead child held.
#include <semaphore.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "CNamedSemaphore.h"
#include "PartnerWatch.h"
#include "child_process.h"

namespace {

struct EndCase {
    const char* name;
    int code;  // si_code, as waitid gives it
    int status;
    const char* told;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildEnds : public testing::TestWithParam<EndCase> {};

TEST_P(ChildEnds, AreToldAsTheParentsMessageSaysThem)
{
    const EndCase& c = GetParam();
    siginfo_t info{};
    info.si_code = c.code;
    info.si_status = c.status;
    EXPECT_EQ(PartnerWatch::howItEnded(info), c.told) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ChildEnds,
    testing::Values(EndCase{"exit_0", CLD_EXITED, 0, "exit status 0"},
                    EndCase{"exit_1", CLD_EXITED, 1, "exit status 1"},
                    EndCase{"exit_255", CLD_EXITED, 255, "exit status 255"},
                    EndCase{"killed", CLD_KILLED, SIGKILL, "killed by signal 9 (Killed)"},
                    EndCase{"terminated", CLD_KILLED, SIGTERM, "killed by signal 15 (Terminated)"},
                    EndCase{"dumped", CLD_DUMPED, SIGSEGV,
                            "killed by signal 11 (Segmentation fault), core dumped"}),
    [](const testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

// A child of this test process that waits until its pipe is closed, then exits with `status`.
pid_t childExitingWith(int status, int& release)
{
    int go[2];
    if (pipe(go) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        char c;
        const ssize_t got = read(go[0], &c, 1);  // 0 once the pipe is closed
        _exit(got == 0 ? status : 126);
    }
    close(go[0]);
    release = go[1];
    return pid;
}

// Asks `watch` until it sees the child ended, for 10 s at most; "" when it never does.
std::string endSeenBy(const PartnerWatch& watch)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string how;
    while (!watch.childEnded(how)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return how;
}

bool runOver()
{
    return true;
}

bool runGoesOn()
{
    return false;
}

// A lock name no other test process uses, removed with the test.
class LockName {
public:
    LockName() = default;
    ~LockName() { sem_unlink(text.c_str()); }
    LockName(const LockName&) = delete;
    LockName& operator=(const LockName&) = delete;

    const char* c_str() const { return text.c_str(); }

private:
    std::string text = "/mpp_watch_" + std::to_string(getpid());
};

// A running child has not ended; once it has exited or been killed, its end is told, and it is
// left for its parent to reap.
TEST(WatchedLock, SeesTheChildEndAndLeavesItUnreaped)
{
    const LockName name;
    testing::internal::CaptureStdout();
    {
        CNamedSemaphore lock(name.c_str(), 1);
        for (const int killed : {0, 1}) {
            int release = -1;
            const pid_t pid = childExitingWith(3, release);
            ASSERT_GT(pid, 0) << "cannot fork or make a pipe";
            const PartnerWatch watch(pid, lock, &runOver);
            std::string how;
            EXPECT_FALSE(watch.childEnded(how)) << "a running child seen ended";
            if (killed != 0) {
                ASSERT_EQ(kill(pid, SIGKILL), 0);
            }
            close(release);
            EXPECT_EQ(endSeenBy(watch), killed != 0 ? "killed by signal 9 (Killed)" : "exit status 3");
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WNOHANG), pid) << "the watch reaped the child";
            // Reaped now: no status is kept, and the child still counts as ended.
            EXPECT_EQ(endSeenBy(watch), "its status was not kept");
        }
    }
    (void)testing::internal::GetCapturedStdout();
}

// A child that died holding the lock: the parent takes the lock as its holder and goes on
// when the run is over, and ends the run with 1 and its one line when it is not.
TEST(WatchedLock, TakesADeadChildsLockAndEndsARunNotOver)
{
    const LockName name;
    for (const bool over : {true, false}) {
        const ChildResult r = runChild([&] {
            CNamedSemaphore lock(name.c_str(), 0);
            int release = -1;
            const pid_t pid = childExitingWith(0, release);
            if (pid < 0) {
                _exit(3);
            }
            close(release);
            PartnerWatch watch(pid, lock, over ? &runOver : &runGoesOn);
            watch.takeLock();
            // Taken as the dead child's: still held.
            _exit(lock.value() == 0 ? 0 : 2);
        });
        SCOPED_TRACE(std::string(over ? "run over: " : "run not over: ") + r.describe());
        ASSERT_EQ(r.descendants.size(), 1U) << "expected the one dead child";
        const pid_t child = r.descendants.begin()->first;
        EXPECT_TRUE(exitedWith(r.status, over ? 0 : 1));
        EXPECT_EQ(r.err, over ? ""
                              : "motion_pingpong: child process " + std::to_string(child) +
                                    " ended before the run was over: exit status 0\n");
        sem_unlink(name.c_str());
    }
}

// The lock as another process would post it, from a signal handler: sem_post is async-signal-safe.
sem_t* freeing_handle = nullptr;

void freeTheLock(int /*signal*/)
{
    (void)sem_post(freeing_handle);
}

// A child that has ended after freeing the lock, while the parent's wait for it was cut short
// (here by a signal, whose handler posts the lock): the parent takes the free lock and holds it
// as after any take, leaving no second count.
TEST(WatchedLock, TakesALockFreedAsItsWaitWasCutShort)
{
    const LockName name;
    const ChildResult r = runChild([&] {
        CNamedSemaphore lock(name.c_str(), 0);
        freeing_handle = sem_open(name.c_str(), 0);
        int release = -1;
        const pid_t pid = childExitingWith(0, release);
        if (pid < 0 || freeing_handle == SEM_FAILED) {
            _exit(3);
        }
        close(release);
        PartnerWatch watch(pid, lock, &runOver);
        if (endSeenBy(watch).empty()) {
            _exit(4);
        }
        struct sigaction action = {};
        action.sa_handler = freeTheLock;
        (void)sigemptyset(&action.sa_mask);
        // Well within the parent's first wait, which the signal ends with EINTR.
        const itimerval soon = {{0, 0}, {0, 20000}};  // 20 ms
        if (sigaction(SIGALRM, &action, nullptr) != 0 || setitimer(ITIMER_REAL, &soon, nullptr) != 0) {
            _exit(5);
        }
        watch.takeLock();
        _exit(lock.value() == 0 ? 0 : 2);
    });
    EXPECT_TRUE(exitedWith(r.status, 0)) << "2: the freed lock was left free; " << r.describe();
    sem_unlink(name.c_str());
}

}  // namespace
