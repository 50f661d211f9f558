// Tests of the test harness itself where a fault would break other runs or hang them: the
// private /dev/shm that lets program tests run side by side, for any user, and the child
// runner's deadline after the output closes.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "build_config.h"
#include "case_name.h"
#include "child_process.h"
#include "private_shm.h"
#include "semaphore_probe.h"

namespace {

constexpr uid_t kNobody = 65534;

// Under qemu-user the test itself has threads (the emulator's), and the tests' launcher made
// its /dev/shm private before the emulator started: a child of it cannot make its own.
bool emulated()
{
    return build_config::kEmulator[0] != nullptr;
}

// In a child run as root: becomes nobody, as a process that nobody started would be, whose /proc
// files are its own again (a change of user leaves them root's until it is dumpable).
bool becomeNobody()
{
    return setgid(kNobody) == 0 && setuid(kNobody) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0;
}

// Who enters the private /dev/shm: this test's user, or nobody, which needs root to become.
struct Entrant {
    const char* name;
    bool asNobody;
};

class PrivateShm : public testing::TestWithParam<Entrant> {};

// A name that this process holds in its /dev/shm is not seen in the child's, and the one the child
// makes there, with another count, is not seen here: the two never meet.
TEST_P(PrivateShm, ANameMadeInsideIsSeenByNoOneOutside)
{
    const Entrant& c = GetParam();
    if (emulated()) {
        GTEST_SKIP() << "under the emulator the launcher makes /dev/shm private, before the test starts";
    }
    if (c.asNobody && geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become nobody";
    }
    const std::string name = "/motion_pingpong_private_shm_test_" + std::to_string(getpid());
    ASSERT_TRUE(semaphore_probe::create(name.c_str(), 1U)) << c.name << ": cannot make " << name << " here";

    struct stat here = {};
    ASSERT_EQ(stat("/dev/shm", &here), 0);
    const ChildResult r = runChild([&c, &name, &here] {
        if (c.asNobody && !becomeNobody()) {
            _exit(3);
        }
        const std::string fault = private_shm::enter();
        if (!fault.empty()) {
            (void)std::fprintf(stderr, "%s\n", fault.c_str());
            _exit(4);
        }
        struct stat inside = {};
        if (stat("/dev/shm", &inside) != 0 || inside.st_dev == here.st_dev ||
            semaphore_probe::exists(name.c_str())) {
            _exit(5);  // the machine's /dev/shm is still the one seen
        }
        sem_t* made = sem_open(name.c_str(), O_CREAT | O_EXCL, 0644, 7U);
        if (made == SEM_FAILED) {
            std::perror("sem_open");
            _exit(6);
        }
        _exit(semaphore_probe::countOf(name.c_str()) == 7 ? 0 : 7);
    });
    const int countHere = semaphore_probe::countOf(name.c_str());
    sem_unlink(name.c_str());
    if (exitedWith(r.status, 4) && r.err.find(private_shm::kRefusedHere) != std::string::npos) {
        GTEST_SKIP() << c.name << ": " << r.err;
    }
    EXPECT_TRUE(exitedWith(r.status, 0)) << c.name << ": " << r.describe();
    EXPECT_EQ(countHere, 1) << c.name << ": the child's name showed outside its /dev/shm";
}

INSTANTIATE_TEST_SUITE_P(Harness, PrivateShm,
                         testing::Values(Entrant{"as_this_user", false}, Entrant{"as_nobody", true}),
                         case_name::CaseName());

// A process that cannot have a private /dev/shm (here: a user's with a second thread, which the
// kernel refuses a user namespace) is told why, for the test's skip, and is not left waiting.
TEST(PrivateShmRefused, SaysWhy)
{
    if (emulated()) {
        GTEST_SKIP() << "under the emulator the launcher makes /dev/shm private, before the test starts";
    }
    const ChildResult r = runChild([] {
        if (geteuid() == 0 && !becomeNobody()) {
            _exit(3);  // root may mount with threads too: only a user needs the user namespace
        }
        std::thread second([] { pause(); });
        second.detach();
        const std::string fault = private_shm::enter();
        (void)std::printf("%s", fault.c_str());
        (void)std::fflush(stdout);
        _exit(fault.empty() ? 1 : 0);
    });
    EXPECT_TRUE(exitedWith(r.status, 0)) << "a private /dev/shm with two threads: " << r.describe();
    EXPECT_NE(r.out.find("unshare(CLONE_NEWUSER | CLONE_NEWNS): Invalid argument (the process has threads)"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(r.killed) << r.describe();
}

// A process that has closed its output but goes on is still ended at the deadline, and its
// exit collected: the runner's last reap is bounded too.
struct Lingerer {
    const char* name;
    bool inGrandchild;  // the lingering process is one the body forks and leaves behind
};

class ClosedOutput : public testing::TestWithParam<Lingerer> {};

TEST_P(ClosedOutput, AProcessThatLingersIsKilledAtTheDeadline)
{
    const Lingerer& c = GetParam();
    ChildOptions options;
    options.deadline = std::chrono::milliseconds(500);
    const ChildResult r = runChild(
        [&c] {
            if (c.inGrandchild && fork() != 0) {
                return;  // the body's process ends at once; the grandchild lingers
            }
            // Every copy of the pipes' write ends, not only standard output and error.
            for (int fd = STDOUT_FILENO; fd < 1024; ++fd) {
                close(fd);
            }
            pause();
        },
        options);
    EXPECT_TRUE(r.killed) << c.name << ": " << r.describe();
    const int lingering =
        c.inGrandchild ? (r.descendants.empty() ? -1 : r.descendants.begin()->second) : r.status;
    EXPECT_TRUE(WIFSIGNALED(lingering) && WTERMSIG(lingering) == SIGKILL) << c.name << ": " << r.describe();
    if (c.inGrandchild) {
        EXPECT_TRUE(exitedWith(r.status, 0)) << c.name << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, ClosedOutput,
                         testing::Values(Lingerer{"the_child_itself", false},
                                         Lingerer{"a_left_grandchild", true}),
                         case_name::CaseName());

}  // namespace
