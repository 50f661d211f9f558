// The real motion_pingpong when one of its processes is killed or ends early, and when a
// file-size limit refuses its writes: as tables of moments and limits, each with how the
// survivor ends, both statuses and the names left; and the parent's timed takes of a lock that
// its child holds.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "build_config.h"
#include "case_name.h"
#include "child_process.h"
#include "program_harness.h"
#include "semaphore_probe.h"
#include "transcript.h"

namespace {

using semaphore_probe::exists;
using transcript::kLock;
using transcript::kState;

// How a process ends: an exit status (0 and up) or death by a signal (minus its number).
constexpr int kKilled = -SIGKILL;
constexpr int kTerminated = -SIGTERM;

bool endedAs(int status, int expected)
{
    return expected >= 0 ? exitedWith(status, expected)
                         : WIFSIGNALED(status) && WTERMSIG(status) == -expected;
}

struct PartnerCase {
    const char* name;
    std::vector<std::string> env;  // what makes the partner end at its moment
    int parentEnds;
    int childEnds;
    const char* childEndedAs;  // the parent's line on standard error tells this; nullptr: no line
    const char* errnoName;     // written first on standard error, by the one whose call failed
    bool namesLeft;            // both names stay (a killed parent removes none)
    int pongs = -1;            // the parent's turns, where the moment fixes them; -1: unchecked
};

// The parent's turns that a transcript shows.
int pongsIn(const std::string& out)
{
    int pongs = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        pongs += line == "pong" ? 1 : 0;
    }
    return pongs;
}

// The environment that acts on the program as the stop_at_call library's rules say.
std::vector<std::string> stopAt(const std::string& rules)
{
    return {program::preload(build_config::kStopAtCall), "STOP_AT=" + rules};
}

// The environment that makes the child's `nth` sem_wait fail with EINVAL (fault_inject).
std::vector<std::string> childWaitFails(int nth)
{
    return {program::preload(build_config::kFaultInject), "FAULT_FUNC=sem_wait", "FAULT_WHO=child",
            "FAULT_ERRNO=" + std::to_string(EINVAL), "FAULT_NTH=" + std::to_string(nth)};
}

// The parent's line when the child has ended before the run was over.
std::string childEndedLine(pid_t child, const char* how)
{
    return "motion_pingpong: child process " + std::to_string(child) +
           " ended before the run was over: " + how + "\n";
}

using Program = program::Fixture;

// A new empty file made from the mkstemp pattern `pattern`; "" when it cannot be made.
std::string newFile(const std::string& pattern)
{
    std::string path = pattern;  // mkstemp writes the name into it
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        return "";
    }
    close(fd);
    return path;
}

class PartnerEnds : public Program, public testing::WithParamInterface<PartnerCase> {};

// At every moment the survivor ends by itself: a child when its parent dies, a parent when its
// child dies, between turns or holding the lock, or both normally. Nothing spins or blocks for
// ever.
TEST_P(PartnerEnds, TheSurvivorEndsByItself)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const PartnerCase& c = GetParam();
    ChildOptions options;
    // A normal run takes milliseconds; the slowest case here, held up on purpose, under two.
    options.deadline = std::chrono::milliseconds(4000);
    // A child whose parent was killed, or a parent whose child was, must be gone within a
    // second of it.
    options.grace = std::chrono::milliseconds(1000);
    const ChildResult r = program::run(c.env, options);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());

    ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
    const auto& [child, childStatus] = *r.descendants.begin();
    EXPECT_FALSE(r.killed) << "the survivor did not end by itself";
    EXPECT_TRUE(endedAs(r.status, c.parentEnds)) << "the parent's end";
    EXPECT_TRUE(endedAs(childStatus, c.childEnds)) << "the child's end";
    const std::string line = c.childEndedAs != nullptr ? childEndedLine(child, c.childEndedAs) : "";
    EXPECT_EQ(r.err, std::string(c.errnoName) + line);
    EXPECT_EQ(exists(kLock), c.namesLeft);
    EXPECT_EQ(exists(kState), c.namesLeft);
    if (c.pongs >= 0) {
        EXPECT_EQ(pongsIn(r.out), c.pongs) << "the parent's turns";
    }
    if (c.parentEnds == 0 && c.childEnds == 0) {
        EXPECT_EQ(program::normalRunFault(r), "") << "a normal end, however late the child";
    }
}

// Moments: "before turn K" is right after the poll that saw the worker's turn, the lock
// released; "holding the lock" is inside that poll.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Moments, PartnerEnds,
    testing::Values(
        PartnerCase{"parent_killed_before_its_first_poll", stopAt("parent sem_clockwait 1 before 9"),
                    kKilled, kKilled, nullptr, "", true},
        PartnerCase{"parent_killed_before_turn_5", stopAt("parent sem_post 5 after2 9"),
                    kKilled, kKilled, nullptr, "", true},
        PartnerCase{"parent_killed_holding_the_lock_at_turn_5", stopAt("parent sem_getvalue 5 after2 9"),
                    kKilled, kKilled, nullptr, "", true},
        PartnerCase{"parent_killed_before_its_last_turn", stopAt("parent sem_post 9 after2 9"),
                    kKilled, kKilled, nullptr, "", true},
        PartnerCase{"parent_terminated_before_turn_3", stopAt("parent sem_post 3 after2 15"),
                    kTerminated, kKilled, nullptr, "", true},
        // The child has raised the state to its end: it ends as in a normal run.
        PartnerCase{"parent_killed_after_the_last_turn", stopAt("parent sem_close 1 before 9"),
                    kKilled, 0, nullptr, "", true},
        PartnerCase{"child_killed_before_its_first_turn", stopAt("child sem_post 1 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_before_turn_5", stopAt("child sem_post 5 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_before_its_last_turn", stopAt("child sem_post 10 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_terminated_before_turn_3", stopAt("child sem_post 3 after1 15"),
                    1, kTerminated, "killed by signal 15 (Terminated)", "", false},
        // Its second sem_wait takes the lock for its first turn; the third is the next poll's.
        PartnerCase{"child_failing_between_turns", childWaitFails(3),
                    1, 1, "exit status 1", "EINVAL", false},
        // Holding the lock, the parent then takes it as the dead child's: right after the child's
        // first sem_wait (its first poll), its second (the take for its first turn), its third
        // and tenth (a poll or a take), and its twentieth (at the latest its last turn's take).
        PartnerCase{"child_killed_holding_the_lock_after_its_wait_1", stopAt("child sem_wait 1 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false, 0},
        PartnerCase{"child_killed_holding_the_lock_after_its_wait_2", stopAt("child sem_wait 2 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false, 0},
        PartnerCase{"child_killed_holding_the_lock_after_its_wait_3", stopAt("child sem_wait 3 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_holding_the_lock_after_its_wait_10", stopAt("child sem_wait 10 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_holding_the_lock_after_its_wait_20", stopAt("child sem_wait 20 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_holding_the_lock_at_turn_5", stopAt("child sem_getvalue 5 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        PartnerCase{"child_killed_holding_the_lock_at_its_last_turn", stopAt("child sem_getvalue 10 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        // Its second sem_post raises the state for the parent's first turn, still in the lock:
        // the parent plays no turn of a dead child's.
        PartnerCase{"child_killed_holding_the_lock_after_raising_the_state", stopAt("child sem_post 2 after 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false, 0},
        // Killed after raising the state to its end, before releasing the lock: the run is over,
        // and the parent, taking the lock as the dead child's, ends it as a normal one.
        PartnerCase{"child_killed_holding_the_lock_after_raising_the_end", stopAt("child sem_post 1 raised3 9"),
                    0, kKilled, nullptr, "", false},
        // The parent is held up after its first poll while the child, later to its first one, is
        // killed holding the lock: the parent's look at its child after that poll finds it dead
        // and must take the lock as the dead child's, not wait for it.
        PartnerCase{"child_killed_holding_the_lock_before_the_parent_looks",
                    stopAt("child sem_wait 1 before pause=150;child sem_getvalue 1 after1 9;"
                           "parent sem_post 1 after1 pause=400"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false, 0},
        // In the opt-in build the parent's wait has long turned to its longest sleeps.
        PartnerCase{"child_killed_after_a_long_pause",
                    stopAt("child sem_post 3 after1 pause=800;child sem_post 3 after1 9"),
                    1, kKilled, "killed by signal 9 (Killed)", "", false},
        // A live child that holds the lock longer than the parent's bounded waits for it.
        PartnerCase{"child_holds_the_lock_a_while", stopAt("child sem_getvalue 2 after1 pause=300"),
                    0, 0, nullptr, "", false},
        // The parent is held up after each poll that saw the child's turn, so the child has
        // ended, after raising the state to its end, before the parent looks again.
        PartnerCase{"child_ends_normally_before_the_parent_sees_the_end",
                    stopAt("child sem_wait 0 before pause=5;parent sem_post 0 after1 pause=150"),
                    0, 0, nullptr, "", false},
        // The parent ends first, as it may: the child still ends as in a normal run.
        PartnerCase{"parent_ends_normally_while_the_child_closes", stopAt("child sem_close 1 before pause=300"),
                    0, 0, nullptr, "", false},
        // The child is held up after the fork until its parent is gone: no death signal can
        // come then, and the child must see for itself that its parent is not the one it had.
        PartnerCase{"parent_killed_during_the_fork", stopAt("child fork 1 after pause=200;parent fork 1 after 9"),
                    kKilled, kKilled, nullptr, "", true},
        PartnerCase{"normal", stopAt(""), 0, 0, nullptr, "", false}),
    case_name::CaseName());
// clang-format on

// A parent started with SIGCHLD ignored has no status of its child to read: it still sees the
// child gone, says that its status was not kept, and ends with 1, removing both names.
TEST_F(Program, AChildReapedByTheKernelIsStillSeenGone)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    ChildOptions options;
    options.deadline = std::chrono::milliseconds(4000);
    options.ignore_sigchld = true;
    const ChildResult r = program::run(stopAt("child sem_post 1 after1 9"), options);
    SCOPED_TRACE(r.describe());
    EXPECT_FALSE(r.killed) << "the parent did not end by itself";
    EXPECT_TRUE(endedAs(r.status, 1)) << "the parent's end";
    const std::string head = "motion_pingpong: child process ";
    const std::string tail = " ended before the run was over: its status was not kept\n";
    EXPECT_TRUE(r.err.size() > head.size() + tail.size() && r.err.compare(0, head.size(), head) == 0 &&
                r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
        << "standard error: " << r.err;
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
}

// The lengths, in ms, of the sleeps of 1 ms or more of process `pid`, as stop_at_call logged them.
std::vector<long> longSleepsOf(const std::string& path, pid_t pid)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long who = 0;
        if (words >> who && who == pid) {
            return {std::istream_iterator<long>(words), std::istream_iterator<long>()};
        }
    }
    ADD_FAILURE() << "no sleeps logged for process " << pid;
    return {};
}

// The words stop_at_call logged for process `pid` in the file at `path`.
std::vector<std::string> loggedFor(const std::string& path, pid_t pid)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long who = 0;
        if (words >> who && who == pid) {
            return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        }
    }
    ADD_FAILURE() << "nothing logged for process " << pid;
    return {};
}

// SECONDS.NANOSECONDS, as stop_at_call logs a time, in nanoseconds; -1 for anything else.
long long nanosecondsOf(const std::string& word)
{
    const std::string::size_type dot = word.find('.');
    if (dot == std::string::npos || dot == 0 || word.size() - dot != 10) {
        return -1;
    }
    return std::stoll(word.substr(0, dot)) * 1000000000LL + std::stoll(word.substr(dot + 1));
}

struct TakeCase {
    const char* name;
    std::string stopRules;
    int parentEnds;
    bool lastTakenAsItStands;  // the child dies holding the lock: the last take waits for nothing
};

class HeldLockTakes : public Program, public testing::WithParamInterface<TakeCase> {};

// The parent waits for a held lock a tenth of a second at a time, from the coarse clock's
// reading, and once the child has died holding it, takes it as it stands. Each reading is set
// 900.5 ms past a whole second, so that each tenth of a second ends in the first millisecond of
// the next one: still a valid time, whose nanoseconds are below a second.
TEST_P(HeldLockTakes, WaitATenthOfASecondFromTheClocksReading)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const TakeCase& c = GetParam();
    const std::string path = newFile("/tmp/motion_pingpong_takes.XXXXXX");
    ASSERT_NE(path, "") << "cannot make a file in /tmp";
    std::vector<std::string> env = stopAt(c.stopRules);
    env.push_back("STOP_COARSE_NS=900500000");
    env.push_back("STOP_TAKES_FILE=" + path);
    ChildOptions options;
    options.deadline = std::chrono::milliseconds(4000);
    const ChildResult r = program::run(env, options);
    const std::vector<std::string> takes = loggedFor(path, r.pid);
    unlink(path.c_str());
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe() + "\ntakes: " + testing::PrintToString(takes));

    EXPECT_FALSE(r.killed) << "the run did not end by itself";
    EXPECT_TRUE(endedAs(r.status, c.parentEnds)) << "the parent's end";
    ASSERT_FALSE(takes.empty()) << "the parent never waited for the lock";
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const std::string take = takes[i].substr(0, takes[i].find('*'));
        const std::string::size_type arrow = take.find('>');
        ASSERT_NE(arrow, std::string::npos) << "not a take: " << takes[i];
        const long long reading = nanosecondsOf(take.substr(0, arrow));
        const long long deadline = nanosecondsOf(take.substr(arrow + 1));
        ASSERT_NE(reading, -1) << "a deadline made without reading the clock: " << takes[i];
        ASSERT_NE(deadline, -1) << "not a valid time: " << takes[i];
        const bool last = i + 1 == takes.size();
        EXPECT_EQ(deadline - reading, last && c.lastTakenAsItStands ? 0 : 100000000LL) << "take " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Takes, HeldLockTakes,
                         testing::Values(TakeCase{"child_holds_the_lock_a_while",
                                                  "child sem_getvalue 2 after1 pause=300", 0, false},
                                         TakeCase{"child_killed_holding_the_lock",
                                                  "child sem_getvalue 5 after1 9", 1, true}),
                         case_name::CaseName());

// A waiter of the opt-in build whose partner is held up far longer than any hand-over sleeps
// in growing steps up to 64 ms instead of polling thousands of times a second; its next waits,
// short again, start over with the quick ones. The spin build never sleeps. (On a machine so
// loaded that an ordinary hand-over lasts 50 ms, a later wait may sleep 1 ms too.)
TEST_F(Program, AStrandedWaiterSleepsInGrowingSteps)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    if (program::underMemcheck()) {
        GTEST_SKIP() << "under memcheck an ordinary hand-over may last as long as a stranded wait";
    }
    const std::string path = newFile("/tmp/motion_pingpong_sleeps.XXXXXX");
    ASSERT_NE(path, "") << "cannot make a file in /tmp";
    // Held up 600 ms before its third turn, and 10 ms, a short wait, before its sixth.
    std::vector<std::string> env =
        stopAt("parent sem_post 3 after2 pause=600;parent sem_post 6 after2 pause=10");
    env.push_back("STOP_SLEEPS_FILE=" + path);
    const ChildResult r = program::run(env);
    SCOPED_TRACE(r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");
    ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
    const std::vector<long> child = longSleepsOf(path, r.descendants.begin()->first);
    const std::vector<long> parent = build_config::kYield ? std::vector<long>{} : longSleepsOf(path, r.pid);
    unlink(path.c_str());

    if (!build_config::kYield) {
        EXPECT_TRUE(child.empty() && parent.empty()) << "the spin build sleeps";
        return;
    }
    // 50 ms of quick waits, then the steps, then 64 ms each until the 600 ms are over.
    const std::vector<long> steps{1, 2, 4, 8, 16, 32, 64};
    ASSERT_GE(child.size(), steps.size() + 2)
        << "too few long sleeps in 600 ms: " << testing::PrintToString(child);
    EXPECT_TRUE(std::equal(steps.begin(), steps.end(), child.begin())) << testing::PrintToString(child);
    EXPECT_EQ(*std::max_element(child.begin(), child.end()), 64L) << testing::PrintToString(child);
    EXPECT_EQ(std::count(child.begin(), child.end(), 1L), 1)
        << "the later, short waits slept long too: " << testing::PrintToString(child);
}

// On one core a waiting worker of the opt-in build sleeps twice before each yield: a yield
// there hands the core to any other busy process for a whole slice. The spin build neither
// yields nor sleeps.
TEST_F(Program, OnOneCoreAWaiterSleepsBeforeItYields)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const std::string path = newFile("/tmp/motion_pingpong_yields.XXXXXX");
    ASSERT_NE(path, "") << "cannot make a file in /tmp";
    ChildOptions options;
    options.cpu = 0;
    const ChildResult r = program::run(
        {program::preload(build_config::kWaitCount), "MOTION_PINGPONG_COUNT_FILE=" + path}, options);
    std::vector<std::vector<unsigned long>> counts;  // pid, yields, sleeps
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            unsigned long pid = 0;
            std::string role;
            unsigned long polls = 0;
            unsigned long yields = 0;
            unsigned long sleeps = 0;
            if (words >> pid >> role >> polls >> yields >> sleeps) {
                counts.push_back({pid, yields, sleeps});
            }
        }
    }
    unlink(path.c_str());
    SCOPED_TRACE(r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");
    ASSERT_EQ(counts.size(), 2U) << "expected one count from each process";
    unsigned long sleeps = 0;
    for (const std::vector<unsigned long>& c : counts) {
        ASSERT_GE(c.size(), 3U) << "a count line of pid, yields and sleeps";
        EXPECT_GE(c[2], 2 * c[1]) << "process " << c[0] << " yielded " << c[1] << " times in " << c[2]
                                  << " sleeps: a wait on one core sleeps twice before each yield";
        sleeps += c[2];
    }
    EXPECT_EQ(sleeps > 0, build_config::kYield) << sleeps << " sleeps";
}

struct LimitCase {
    const char* name;
    long long bytes;           // RLIMIT_FSIZE, as `ulimit -f` sets it in kilobytes
    bool starts;               // the names can be made: both processes play the run to its end
    bool childMeetsIt = true;  // the child's own lines reach the limit, not only its destructor lines
};

// The temporaries in /dev/shm that sem_open makes before it links a name, "sem." and six
// letters, that this user owns.
std::set<std::string> ownTemporaries()
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string name = entry.path().filename();
        struct stat st = {};
        if (name.size() == 10 && name.rfind("sem.", 0) == 0 && stat(entry.path().c_str(), &st) == 0 &&
            st.st_uid == geteuid()) {
            names.insert(name);
        }
    }
    return names;
}

class FileSizeLimits : public Program, public testing::WithParamInterface<LimitCase> {};

// A write that the limit refuses is a failed write like any other: no process is killed by
// SIGXFSZ, each says so once on standard error and ends with 1, and the names are removed.
TEST_P(FileSizeLimits, FailTheWritesNotTheRun)
{
    const LimitCase& c = GetParam();
    if (c.bytes == 0 && program::underMemcheck()) {
        GTEST_SKIP() << "memcheck's own log file cannot be written under a limit of 0";
    }
    const std::string path = newFile("/tmp/motion_pingpong_limit.XXXXXX");
    ASSERT_NE(path, "") << "cannot make a file in /tmp";
    const std::set<std::string> before = ownTemporaries();

    ChildOptions options;
    options.output = {ChildOptions::Output::file, 0, path};
    options.file_size_limit = c.bytes;
    options.grace = options.deadline;  // both processes must end by themselves
    const ChildResult r = program::run({}, options);
    struct stat st = {};
    const bool written = stat(path.c_str(), &st) == 0;
    unlink(path.c_str());
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());

    EXPECT_FALSE(r.killed) << "the run did not end by itself";
    EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent";
    EXPECT_TRUE(written && st.st_size == c.bytes) << "the output file holds " << st.st_size << " bytes";
    if (c.starts) {
        ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
        // A failed destructor line, written as the process exits, changes no status.
        EXPECT_TRUE(exitedWith(r.descendants.begin()->second, c.childMeetsIt ? 1 : 0)) << "the child";
        const std::string line = std::string(transcript::kWriteFailed) + "File too large\n";
        EXPECT_EQ(r.err, c.childMeetsIt ? line + line : line);
    } else {
        // EFBIG is none of the names CNamedSemaphore knows.
        EXPECT_TRUE(r.descendants.empty()) << "no child can have been forked";
        EXPECT_EQ(r.err, "UNKNWN");
    }
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
    std::set<std::string> left = ownTemporaries();
    for (const std::string& name : before) {
        left.erase(name);
    }
    EXPECT_TRUE(left.empty()) << "left in /dev/shm: " << (left.empty() ? "" : *left.begin());
    for (const std::string& name : left) {
        unlink(("/dev/shm/" + name).c_str());  // this run's: no other run makes one and keeps it
    }
    const ChildResult next = program::run();
    EXPECT_EQ(program::normalRunFault(next), "") << "the next run: " << next.describe();
}

// The bytes before the child's last line, "ping: 10", and `more`.
long long lastPingAt(long long more)
{
    return static_cast<long long>(transcript::bytesBeforeTail(transcript::kTurns)) + more;
}

// A whole transcript is about 1.9 kB: the limits fall before the names are made, at the
// kilobyte of `ulimit -f 1`, at a size inside a line, inside the child's last line (the
// parent's TERMINATE comes after it), and right after it, where only TERMINATE and the
// destructor lines are refused.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimits,
                         testing::Values(LimitCase{"zero", 0, false}, LimitCase{"one_kilobyte", 1024, true},
                                         LimitCase{"mid_transcript", 1500, true},
                                         LimitCase{"inside_the_last_ping", lastPingAt(2), true},
                                         LimitCase{"right_after_the_last_ping", lastPingAt(9), true, false}),
                         case_name::CaseName());
// clang-format on

}  // namespace
