// Tests of the test harness itself where a fault would break other users' runs or hang them: the
// names lock for every user, its bounded wait, and the child runner's deadline after the output closes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>

#include "child_process.h"
#include "names_lock.h"

namespace {

constexpr uid_t kNobody = 65534;

// A folder with /tmp's mode (sticky, writable by all), in /tmp, removed with its contents.
class StickyFolder {
public:
    StickyFolder()
    {
        char path[] = "/tmp/motion_pingpong_lock_test.XXXXXX";
        if (mkdtemp(path) != nullptr && chmod(path, 01777) == 0) {
            dir = path;
        }
    }
    ~StickyFolder()
    {
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    StickyFolder(const StickyFolder&) = delete;
    StickyFolder& operator=(const StickyFolder&) = delete;

    bool made() const { return !dir.empty(); }
    std::string file() const { return dir + "/names.lock"; }

private:
    std::string dir;
};

// How the lock file is left before another user takes it.
struct LeftFile {
    const char* name;
    // Makes the file at the path as a user or an older version left it; nothing when null.
    std::function<void(const std::string&)> make;
};

void PrintTo(const LeftFile& c, std::ostream* os)
{
    *os << c.name;
}

// As the older harness made it: opened O_RDWR | O_CREAT with 0666 under root's umask 022.
void asOlderVersionAsRoot(const std::string& path)
{
    const mode_t old = umask(022);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    umask(old);
    if (fd >= 0) {
        close(fd);
    }
}

// As this version makes it, but for root, under the strictest usual umask.
void asThisVersionAsRoot(const std::string& path)
{
    const mode_t old = umask(077);
    const names_lock::Lock lock(path, std::chrono::seconds(0));
    umask(old);
}

class LockForEveryUser : public testing::TestWithParam<LeftFile> {};

TEST_P(LockForEveryUser, AnUnprivilegedProcessTakesIt)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make the file as root and then take it as nobody";
    }
    const LeftFile& c = GetParam();
    const StickyFolder folder;
    ASSERT_TRUE(folder.made()) << "cannot make a folder in /tmp";
    if (c.make) {
        c.make(folder.file());
    }

    const std::string path = folder.file();
    const ChildResult r = runChild([&path] {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(3);
        }
        const names_lock::Lock lock(path, std::chrono::seconds(5));
        if (!lock.held()) {
            (void)std::fprintf(stderr, "%s\n", lock.fault().c_str());
            _exit(1);
        }
    });
    EXPECT_TRUE(exitedWith(r.status, 0)) << c.name << ": " << r.describe();

    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
    if (!c.make || c.name == std::string("made_by_this_version_as_root")) {
        EXPECT_EQ(st.st_mode & 0777, 0666U) << c.name << ": a file this version makes is for every user";
    }
}

INSTANTIATE_TEST_SUITE_P(Left, LockForEveryUser,
                         testing::Values(LeftFile{"made_by_an_older_version_as_root", asOlderVersionAsRoot},
                                         LeftFile{"made_by_this_version_as_root", asThisVersionAsRoot},
                                         LeftFile{"missing", nullptr}),
                         [](const testing::TestParamInfo<LeftFile>& row) {
                             return std::string(row.param.name);
                         });

// A file no other user may read (an older version under umask 077): the fault says how to mend it.
TEST(NamesLock, AnUnreadableFileIsReportedWithTheCommandThatMendsIt)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make the file as root and then take it as nobody";
    }
    const StickyFolder folder;
    ASSERT_TRUE(folder.made()) << "cannot make a folder in /tmp";
    const std::string path = folder.file();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    const ChildResult r = runChild([&path] {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(3);
        }
        const names_lock::Lock lock(path, std::chrono::seconds(5));
        std::printf("%s", lock.fault().c_str());
        (void)std::fflush(stdout);
        _exit(lock.held() ? 1 : 0);
    });
    EXPECT_TRUE(exitedWith(r.status, 0)) << r.describe();
    EXPECT_NE(r.out.find("chmod 0666 " + path), std::string::npos) << r.out;
}

// Another process holds the lock throughout: the wait is said on standard error with the
// holder's process id, and ends with a fault after its bound.
TEST(NamesLock, AWaitIsSaidWithItsHolderAndEndsAtItsBound)
{
    const StickyFolder folder;
    ASSERT_TRUE(folder.made()) << "cannot make a folder in /tmp";
    const std::string path = folder.file();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        const names_lock::Lock lock(path, std::chrono::seconds(0));
        const char held = lock.held() ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();  // until killed
        _exit(0);
    }
    close(ready[1]);
    char held = 'n';
    EXPECT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y') << "the holder could not take the lock";

    ChildOptions options;
    options.deadline = std::chrono::milliseconds(30000);
    options.grace = options.deadline;  // the waiting line on standard error is no failure
    const ChildResult r = runChild(
        [&path] {
            const names_lock::Lock lock(path, std::chrono::seconds(2));
            std::printf("%s", lock.fault().c_str());
            (void)std::fflush(stdout);
            _exit(lock.held() ? 1 : 0);
        },
        options);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    const std::string pid = "process " + std::to_string(holder);
    EXPECT_TRUE(exitedWith(r.status, 0)) << "the lock must not be taken: " << r.describe();
    EXPECT_FALSE(r.killed) << "the wait did not end at its bound: " << r.describe();
    EXPECT_NE(r.err.find("waiting up to 2 s for " + path + ": held by " + pid), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("gave up waiting for " + path + " after 2 s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(pid), std::string::npos) << r.out;
}

// A process that has closed its output but goes on is still ended at the deadline, and its
// exit collected: the runner's last reap is bounded too.
struct Lingerer {
    const char* name;
    bool inGrandchild;  // the lingering process is one the body forks and leaves behind
};

void PrintTo(const Lingerer& c, std::ostream* os)
{
    *os << c.name;
}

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
                         [](const testing::TestParamInfo<Lingerer>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
