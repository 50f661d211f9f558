// Tests of the real motion_pingpong program as processes: the transcript of a run, exit
// statuses, the names it leaves, and every failure path through an LD_PRELOAD fault seam.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "transcript.h"

namespace {

using transcript::destructorLine;
using transcript::kAcc;
using transcript::kGyro;
using transcript::kLock;
using transcript::kState;
using transcript::kTerminate;

bool exists(const char* name)
{
    sem_t* s = sem_open(name, 0);
    if (s == SEM_FAILED) {
        return false;
    }
    sem_close(s);
    return true;
}

int countOf(const char* name)
{
    sem_t* s = sem_open(name, 0);
    int value = -1;
    if (s != SEM_FAILED) {
        sem_getvalue(s, &value);
        sem_close(s);
    }
    return value;
}

void create(const char* name, unsigned value)
{
    sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0644, value);
    ASSERT_NE(s, SEM_FAILED) << "cannot create " << name;
    sem_close(s);
}

// A cross-built program is started through the emulator that runs the tests themselves.
#ifdef MOTION_PINGPONG_EMULATOR
const std::vector<std::string> kEmulator = {MOTION_PINGPONG_EMULATOR};
#else
const std::vector<std::string> kEmulator;
#endif

// A statically linked program loads no library at start, so LD_PRELOAD cannot reach it.
#ifdef MOTION_PINGPONG_STATIC
constexpr bool kPreloadSeam = false;
#else
constexpr bool kPreloadSeam = true;
#endif
const char* const kNoPreloadSeam = "the program is statically linked: no LD_PRELOAD library reaches it";

// The fault seam, behind the sanitizer runtime in a build where that must come first.
const char* const kFaultPreload = "LD_PRELOAD=" SANITIZER_PRELOAD FAULT_INJECT_PATH;

// Held around every run of the program, so that test runs from other build folders on this
// machine wait instead of sharing the names.
const char* const kNamesLockFile = "/tmp/motion_pingpong_names.lock";

// Holds the names lock for its life; the names are checked free when it is taken and removed
// when it is released, whatever happened in between.
class NamesHeld {
public:
    NamesHeld() : fd(open(kNamesLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            close(fd);
            fd = -1;
        }
        namesWereFree = fd >= 0 && !exists(kLock) && !exists(kState);
    }
    ~NamesHeld()
    {
        if (namesWereFree) {
            sem_unlink(kLock);
            sem_unlink(kState);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    NamesHeld(const NamesHeld&) = delete;
    NamesHeld& operator=(const NamesHeld&) = delete;

    // What keeps the program from having the names to itself, or "" if nothing.
    std::string fault() const
    {
        if (fd < 0) {
            return std::string("cannot lock ") + kNamesLockFile;
        }
        if (!namesWereFree) {
            return "\"/semaphore\" or \"/state\" exists already: another run holds it or left it";
        }
        return "";
    }

private:
    int fd;
    bool namesWereFree = false;
};

// When this is set to valgrind's path, the Program tests run the program under memcheck, which
// follows the fork and so checks both processes; each process logs into a folder of its run.
const char* const kValgrindVariable = "MOTION_PINGPONG_VALGRIND";
constexpr int kValgrindExit = 97;

// The folder one run's memcheck logs go to; removed with them.
class MemcheckLogs {
public:
    MemcheckLogs()
    {
        char path[] = "/tmp/motion_pingpong_memcheck.XXXXXX";
        if (mkdtemp(path) != nullptr) {
            dir = path;
        }
    }
    ~MemcheckLogs()
    {
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    MemcheckLogs(const MemcheckLogs&) = delete;
    MemcheckLogs& operator=(const MemcheckLogs&) = delete;

    bool made() const { return !dir.empty(); }
    std::string logFileOption() const { return "--log-file=" + dir + "/%p.log"; }

    // Everything memcheck reported; with --quiet it writes nothing but its findings.
    std::string findings() const
    {
        std::string all;
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(file.path());
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    std::string dir;
};

// Starts the program after the `wrapper` command, and through the emulator in a cross build.
// The command comes before the environment, as execve takes them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
ChildResult startProgram(const std::vector<std::string>& wrapper, const std::vector<std::string>& env,
                         const ChildOptions& options)
{
    std::vector<std::string> argv = kEmulator;
    std::vector<std::string> hostEnv;
    for (const std::string& e : env) {
        // The emulator is a host program: the guest's preload library is handed to the guest
        // alone, or the host's loader would refuse it on standard error.
        if (!kEmulator.empty() && e.rfind("LD_PRELOAD=", 0) == 0) {
            argv.insert(argv.end(), {"-E", e});
        } else {
            hostEnv.push_back(e);
        }
    }
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    argv.emplace_back(MOTION_PINGPONG_PATH);
    return runProgram(argv, hostEnv, options);
}

// valgrind's path when kValgrindVariable gives one, else nullptr.
const char* valgrindPath()
{
    const char* valgrind = std::getenv(kValgrindVariable);
    return valgrind == nullptr || *valgrind == '\0' ? nullptr : valgrind;
}

// Runs the program once, under memcheck when kValgrindVariable is set.
ChildResult run(const std::vector<std::string>& env = {}, const ChildOptions& options = {})
{
    const char* valgrind = valgrindPath();
    if (valgrind == nullptr) {
        return startProgram({}, env, options);
    }
    MemcheckLogs logs;
    if (!logs.made()) {
        ADD_FAILURE() << "cannot make a folder for memcheck's logs";
        return {};
    }
    // The program is many times slower under memcheck, and a failed process still checks its
    // heap after it has written its errno name.
    ChildOptions slower = options;
    slower.deadline = std::max(options.deadline, std::chrono::milliseconds(120000));
    slower.grace = std::max(options.grace, std::chrono::milliseconds(5000));
    ChildResult r =
        startProgram({valgrind, "--quiet", "--error-exitcode=" + std::to_string(kValgrindExit),
                      "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                      "--track-origins=yes", logs.logFileOption()},
                     env, slower);
    const std::string findings = logs.findings();
    if (!findings.empty()) {
        ADD_FAILURE() << "memcheck reported:\n" << findings << r.describe();
    }
    return r;
}

// Runs the program; the machine-wide names it uses are checked free before and removed after
// each test, whatever the test's outcome.
class Program : public testing::Test {
protected:
    void SetUp() override
    {
        names.emplace();
        ASSERT_EQ(names->fault(), "");
    }

    void TearDown() override { names.reset(); }

    static std::vector<std::string> fault(const std::string& func, int err, const std::string& who = "any",
                                          int nth = 1)
    {
        return {kFaultPreload, "FAULT_FUNC=" + func, "FAULT_ERRNO=" + std::to_string(err), "FAULT_WHO=" + who,
                "FAULT_NTH=" + std::to_string(nth)};
    }

private:
    std::optional<NamesHeld> names;
};

// Checks everything a whole normal run must end with; returns what is wrong, or "" if nothing.
std::string normalRunFault(const ChildResult& r)
{
    std::string transcript = transcript::fault(r.out);
    if (!transcript.empty()) {
        return transcript;
    }
    if (!r.err.empty()) {
        return "standard error is not empty";
    }
    if (!exitedWith(r.status, 0)) {
        return "the parent did not exit with 0";
    }
    if (r.descendants.size() != 1) {
        return std::to_string(r.descendants.size()) + " forked children, expected exactly one";
    }
    if (!exitedWith(r.descendants.begin()->second, 0)) {
        return "the child did not exit with 0";
    }
    if (r.killed) {
        return "the group was killed";
    }
    if (exists(kLock) || exists(kState)) {
        return "a name was left behind";
    }
    return "";
}

TEST_F(Program, NormalRunsPlayTenPingsAndNinePongsAndRemoveBothNames)
{
    for (int run_no = 1; run_no <= 2; ++run_no) {
        const ChildResult r = run();
        EXPECT_EQ(normalRunFault(r), "") << "run " << run_no << ": " << r.describe();
    }
}

TEST_F(Program, CopyStartedWhileTheNamesExistStopsAndLeavesThemUntouched)
{
    // As a running copy holds them mid-turn: the lock taken, the parent's turn.
    create(kLock, 0);
    create(kState, 2);

    const ChildResult r = run();
    EXPECT_TRUE(exitedWith(r.status, 1)) << r.describe();
    EXPECT_EQ(r.out, "Error opening: \n") << r.describe();
    EXPECT_EQ(r.err, "EEXIST") << r.describe();
    EXPECT_TRUE(r.descendants.empty()) << r.describe();
    EXPECT_EQ(countOf(kLock), 0);
    EXPECT_EQ(countOf(kState), 2);

    ChildOptions merged;
    merged.merge_stderr = true;
    const ChildResult terminal = run({}, merged);
    EXPECT_EQ(terminal.out, "Error opening: EEXIST\n") << "as a shared terminal shows it";
}

TEST_F(Program, LeftOverStateRemovesTheLockItCreated)
{
    create(kState, 1);

    const ChildResult r = run();
    EXPECT_TRUE(exitedWith(r.status, 1)) << r.describe();
    EXPECT_EQ(r.out, "Error opening: \n" + destructorLine(kLock, "PARENT") + "\n") << r.describe();
    EXPECT_EQ(r.err, "EEXIST") << r.describe();
    EXPECT_FALSE(exists(kLock));
    EXPECT_TRUE(exists(kState));
}

TEST_F(Program, FailedForkPlaysNoTurnExitsZeroAndRemovesBothNames)
{
    if (!kPreloadSeam) {
        GTEST_SKIP() << kNoPreloadSeam;
    }
    const ChildResult r = run(fault("fork", EAGAIN));
    EXPECT_TRUE(exitedWith(r.status, 0)) << r.describe();
    EXPECT_EQ(r.out, destructorLine(kState, "PARENT") + "\n" + destructorLine(kLock, "PARENT") + "\n")
        << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.descendants.empty());
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
}

// The opt-in build yields while the other worker is on turn; the default build never yields.
TEST_F(Program, WaitingWorkersYieldOnlyInTheOptInBuild)
{
    if (!kPreloadSeam) {
        GTEST_SKIP() << kNoPreloadSeam;
    }
    char path[] = "/tmp/motion_pingpong_yields.XXXXXX";
    const int fd = mkstemp(path);
    const bool made = fd >= 0;
    if (made) {
        close(fd);
    }
    ASSERT_TRUE(made) << "cannot make " << path;
    const ChildResult r =
        run({"LD_PRELOAD=" SANITIZER_PRELOAD YIELD_COUNT_PATH, std::string("YIELD_COUNT_FILE=") + path});
    std::vector<unsigned long> counts;
    {
        std::ifstream in(path);
        long pid = 0;
        for (unsigned long count = 0; in >> pid >> count;) {
            counts.push_back(count);
        }
    }
    unlink(path);

    SCOPED_TRACE(r.describe());
    EXPECT_EQ(transcript::fault(r.out), "");
    EXPECT_TRUE(exitedWith(r.status, 0));
    ASSERT_EQ(counts.size(), 2U) << "expected one count from each process";
    if (MOTION_PINGPONG_YIELD) {
        EXPECT_GT(counts[0] + counts[1], 0U);
    } else {
        EXPECT_EQ(counts[0], 0U);
        EXPECT_EQ(counts[1], 0U);
    }
}

struct FailingCall {
    const char* name;
    const char* func;
    int nth;
    int err;
    const char* who;                  // the process whose call fails: parent or child
    std::vector<std::string> output;  // each must appear in standard output as written
    const char* errnoName;
    bool namesRemoved;    // the start failed and must leave no name it created
    bool otherExitsZero;  // the other process is not stuck and ends normally
};

void PrintTo(const FailingCall& c, std::ostream* os)
{
    *os << c.name;
}

class FailingCalls : public Program, public testing::WithParamInterface<FailingCall> {};

// Drops every line written whole that the failing process's own message cannot contain: the
// FORKED and turn lines of both workers and the other process's destructor lines. Each may fall
// anywhere in the failing process's output, even inside a message that takes more than one write.
std::string withoutOtherProcessLines(std::string out, bool parentFails)
{
    const char* other = parentFails ? "CHILD" : "PARENT";
    std::vector<std::string> whole = {"FORKED  PARENT",
                                      "FORKED  CHILD",
                                      "Child says:",
                                      "Parent says:",
                                      kGyro,
                                      kAcc,
                                      "pong",
                                      kTerminate,
                                      destructorLine(kState, other),
                                      destructorLine(kLock, other)};
    for (int ping = 1; ping <= 10; ++ping) {
        whole.push_back("ping: " + std::to_string(ping));
    }
    for (const std::string& line : whole) {
        for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at)) {
            out.erase(at, line.size() + 1);
        }
    }
    return out;
}

TEST_P(FailingCalls, PrintMessageAndErrnoNameAndEndThatProcessWithOne)
{
    if (!kPreloadSeam) {
        GTEST_SKIP() << kNoPreloadSeam;
    }
    const FailingCall& c = GetParam();
    const ChildResult r = run(fault(c.func, c.err, c.who, c.nth));
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());

    const bool parentFails = std::string(c.who) == "parent";
    const int child = r.descendants.empty() ? -1 : r.descendants.begin()->second;
    EXPECT_TRUE(exitedWith(parentFails ? r.status : child, 1));
    const std::string own = withoutOtherProcessLines(r.out, parentFails);
    for (const std::string& piece : c.output) {
        EXPECT_NE(own.find(piece), std::string::npos) << "missing \"" << piece << "\"";
    }
    EXPECT_EQ(r.err, c.errnoName);
    if (c.otherExitsZero) {
        EXPECT_TRUE(exitedWith(parentFails ? child : r.status, 0));
    }
    if (c.namesRemoved) {
        EXPECT_FALSE(exists(kLock));
        EXPECT_FALSE(exists(kState));
    }
}

// One row a failing call, kept in columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCalls,
    testing::Values(
        FailingCall{"open_lock", "sem_open", 1, EACCES, "parent", {"Error opening: \n"}, "EACCES", true, false},
        FailingCall{"open_state", "sem_open", 2, ENOMEM, "parent",
                    {"Error opening: \n" + destructorLine(kLock, "PARENT") + "\n"}, "ENOMEM", true, false},
        FailingCall{"post_child", "sem_post", 1, EINVAL, "child", {"Error INCREMENTING: \n"}, "EINVAL", false, false},
        FailingCall{"post_parent", "sem_post", 3, EOVERFLOW, "parent", {"Error INCREMENTING: \n"}, "EOVERFLOW",
                    false, false},
        FailingCall{"wait_parent", "sem_wait", 1, EINVAL, "parent", {"Error DECREMENTING: \n"}, "EINVAL",
                    false, false},
        FailingCall{"getvalue_child", "sem_getvalue", 1, EINVAL, "child", {"Error getting value: \n"}, "EINVAL",
                    false, false},
        FailingCall{"close_parent", "sem_close", 1, EINVAL, "parent",
                    {"Destructor for /state Called by: Error closing: "}, "EINVAL", false, true},
        FailingCall{"close_child_lock", "sem_close", 2, EINVAL, "child",
                    {"Destructor for /semaphore Called by: Error closing: "}, "EINVAL", false, true},
        FailingCall{"unlink_parent", "sem_unlink", 1, ENOENT, "parent",
                    {destructorLine(kState, "PARENT") + "\n", "Error unlinking: "}, "ENOENT", false, true}),
    [](const testing::TestParamInfo<FailingCall>& info) { return std::string(info.param.name); });
// clang-format on

struct ErrnoName {
    int err;
    const char* name;
};

void PrintTo(const ErrnoName& c, std::ostream* os)
{
    *os << c.name << " for errno " << c.err;
}

class ErrnoNames : public Program, public testing::WithParamInterface<ErrnoName> {};

TEST_P(ErrnoNames, ArePrintedOnStandardError)
{
    if (!kPreloadSeam) {
        GTEST_SKIP() << kNoPreloadSeam;
    }
    const ErrnoName& c = GetParam();
    const ChildResult r = run(fault("sem_open", c.err));
    EXPECT_TRUE(exitedWith(r.status, 1)) << r.describe();
    EXPECT_EQ(r.out, "Error opening: \n") << "errno " << c.err;
    EXPECT_EQ(r.err, c.name) << "errno " << c.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ErrnoNames,
                         testing::Values(ErrnoName{ENOENT, "ENOENT"}, ErrnoName{ENOMEM, "ENOMEM"},
                                         ErrnoName{EACCES, "EACCES"}, ErrnoName{EEXIST, "EEXIST"},
                                         ErrnoName{EINVAL, "EINVAL"}, ErrnoName{EMFILE, "EMFILE"},
                                         ErrnoName{ENAMETOOLONG, "TOOLNG"}, ErrnoName{EOVERFLOW, "EOVERFLOW"},
                                         ErrnoName{EINTR, "UNKNWN"}, ErrnoName{EPERM, "UNKNWN"}),
                         [](const testing::TestParamInfo<ErrnoName>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.err);
                         });

// One way the program's standard output cannot take the transcript, and what each process of
// every run must then end with.
struct BrokenOutput {
    const char* name;
    ChildOptions::Output output;
    int runs;                   // more than one where the moment of the failure is a race
    std::vector<int> statuses;  // each process's exit status is one of these
    const char* errLine;        // what each process writes on standard error, once; "" for nothing
};

void PrintTo(const BrokenOutput& c, std::ostream* os)
{
    *os << c.name;
}

using Kind = ChildOptions::Output::Kind;

class BrokenOutputs : public Program, public testing::WithParamInterface<BrokenOutput> {};

TEST_P(BrokenOutputs, EndTheRunRemoveBothNamesAndTellTheTruthInTheStatus)
{
    const BrokenOutput& c = GetParam();
    if (c.output.kind == Kind::closed && valgrindPath() != nullptr) {
        GTEST_SKIP() << "memcheck's log file would take the closed standard output";
    }
    ChildOptions options;
    options.output = c.output;
    // Both processes are expected to end, even after one has failed: no early kill.
    options.grace = options.deadline;
    for (int n = 1; n <= c.runs; ++n) {
        const ChildResult r = run({}, options);
        SCOPED_TRACE(std::string(c.name) + " run " + std::to_string(n) + ": " + r.describe());
        EXPECT_FALSE(r.killed) << "the run did not end by itself";
        ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
        for (const int status : {r.status, r.descendants.begin()->second}) {
            EXPECT_TRUE(std::any_of(c.statuses.begin(), c.statuses.end(),
                                    [status](int code) { return exitedWith(status, code); }));
        }
        EXPECT_EQ(r.err, std::string(c.errLine) + c.errLine);
        EXPECT_FALSE(exists(kLock));
        EXPECT_FALSE(exists(kState));
    }
    const ChildResult next = run();
    EXPECT_EQ(normalRunFault(next), "") << "the next run: " << next.describe();
}

ChildOptions::Output outputTo(ChildOptions::Output::Kind kind, int lines = 0, const char* path = "")
{
    return {kind, lines, path};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Output, BrokenOutputs,
    testing::Values(
        BrokenOutput{"reader_gone_before_the_start", outputTo(Kind::reader_gone), 1, {1}, ""},
        BrokenOutput{"reader_leaves_after_1_line", outputTo(Kind::reader_leaves, 1), 5, {0, 1}, ""},
        BrokenOutput{"reader_leaves_after_3_lines", outputTo(Kind::reader_leaves, 3), 5, {0, 1}, ""},
        BrokenOutput{"reader_leaves_after_40_lines", outputTo(Kind::reader_leaves, 40), 5, {0, 1}, ""},
        BrokenOutput{"full_device", outputTo(Kind::file, 0, "/dev/full"), 1, {1},
                     "motion_pingpong: cannot write standard output: No space left on device\n"},
        BrokenOutput{"closed", outputTo(Kind::closed), 1, {1},
                     "motion_pingpong: cannot write standard output: Bad file descriptor\n"},
        // The control: a device that takes everything.
        BrokenOutput{"null_device", outputTo(Kind::file, 0, "/dev/null"), 1, {0}, ""}),
    [](const testing::TestParamInfo<BrokenOutput>& info) { return std::string(info.param.name); });
// clang-format on

std::vector<int> usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// A fixed number of processes that each keep a core busy until this object is destroyed, and
// that stop by themselves once `bound` has passed, even if this process is gone.
class BusyLoad {
public:
    BusyLoad(size_t processes, std::chrono::milliseconds bound)
    {
        int stop[2];
        if (pipe2(stop, O_CLOEXEC) != 0) {
            return;
        }
        for (size_t n = 0; n < processes; ++n) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(stop[1]);
                spin(stop[0], bound);
                _exit(0);
            }
            if (pid > 0) {
                pids.push_back(pid);
            }
        }
        close(stop[0]);
        stopFd = stop[1];
    }
    ~BusyLoad()
    {
        if (stopFd >= 0) {
            close(stopFd);
        }
        for (const pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    size_t size() const { return pids.size(); }

private:
    // Busy until the write end of `stop` is closed or `bound` has passed.
    static void spin(int stop, std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        pollfd closed = {stop, POLLIN, 0};
        while (std::chrono::steady_clock::now() < end) {
            for (volatile unsigned i = 0; i < 100000; i = i + 1) {
            }
            if (poll(&closed, 1, 0) != 0) {
                return;
            }
        }
    }

    std::vector<pid_t> pids;
    int stopFd = -1;
};

struct RepeatCase {
    const char* name;
    int runs;
    bool pinned;  // every process of a run on one core, as under taskset -c 0
    bool loaded;  // every usable core kept busy by BusyLoad
};

void PrintTo(const RepeatCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepeatedRuns : public testing::TestWithParam<RepeatCase> {};

// Each run takes the names lock on its own, so that other build folders' runs can go between.
TEST_P(RepeatedRuns, EachPlaysTheWholeGameExitsZeroTwiceAndLeavesNoName)
{
    const RepeatCase& c = GetParam();
    const std::vector<int> cpus = usableCpus();
    ASSERT_FALSE(cpus.empty()) << "no usable core";
    ChildOptions options;
    if (c.pinned) {
        options.cpu = cpus.front();  // core 0 unless this process may not use it
    }
    std::optional<BusyLoad> load;
    if (c.loaded) {
        // Long enough for every run to reach its deadline; the load is stopped after the last run.
        load.emplace(cpus.size(), options.deadline * c.runs + std::chrono::seconds(30));
        ASSERT_EQ(load->size(), cpus.size()) << "cannot start the load";
    }
    for (int n = 1; n <= c.runs; ++n) {
        const NamesHeld names;
        ASSERT_EQ(names.fault(), "") << c.name << " run " << n;
        const ChildResult r = run({}, options);
        const std::string fault = normalRunFault(r);
        ASSERT_EQ(fault, "") << c.name << " run " << n << " of " << c.runs << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Repeat, RepeatedRuns,
                         testing::Values(RepeatCase{"in_a_row", 200, false, false},
                                         RepeatCase{"pinned_to_one_core", 30, true, false},
                                         RepeatCase{"every_core_busy", 20, false, true}),
                         [](const testing::TestParamInfo<RepeatCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
