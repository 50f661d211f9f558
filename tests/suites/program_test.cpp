// Scenarios of the real motion_pingpong program as processes, as tables: normal runs, starts
// that meet left-over names or a failed fork, every failing call through the fault seam, and
// standard outputs that cannot take the transcript.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "case_name.h"
#include "child_process.h"
#include "program_harness.h"
#include "semaphore_probe.h"
#include "transcript.h"

namespace {

using semaphore_probe::countOf;
using semaphore_probe::exists;
using transcript::destructorHead;
using transcript::destructorLine;
using transcript::kLock;
using transcript::kState;
using transcript::label;
using transcript::Process;
using transcript::withNewline;

using Program = program::Fixture;

// The environment that makes the `nth` call of `func`, counted in `who` (or in either process
// when none is given), fail with `err` through the fault_inject library.
std::vector<std::string> failing(const char* func, int err, std::optional<Process> who = std::nullopt,
                                 int nth = 1)
{
    const std::string whoValue = !who ? "any" : (*who == Process::Parent ? "parent" : "child");
    return {program::preload(build_config::kFaultInject), std::string("FAULT_FUNC=") + func,
            "FAULT_ERRNO=" + std::to_string(err), "FAULT_WHO=" + whoValue,
            "FAULT_NTH=" + std::to_string(nth)};
}

TEST_F(Program, NormalRunsPlayTenPingsAndNinePongsAndRemoveBothNames)
{
    for (int run_no = 1; run_no <= 2; ++run_no) {
        const ChildResult r = program::run();
        EXPECT_EQ(program::normalRunFault(r), "") << "run " << run_no << ": " << r.describe();
    }
}

// Any command-line arguments are ignored: the run is a normal one, status and output.
TEST_F(Program, ArgumentsLeaveANormalRun)
{
    const std::vector<std::vector<std::string>> argumentSets = {{"extra"}, {"--help", "-x", ""}};
    for (const std::vector<std::string>& arguments : argumentSets) {
        const ChildResult r = program::run({}, {}, arguments);
        EXPECT_EQ(program::normalRunFault(r), "") << arguments.size() << " arguments: " << r.describe();
    }
}

// The names as a run holds them, read while it is stopped at its fork, under a umask that
// keeps 0644 (022, which takes 0666 to 0644 too) and one that keeps everything (0).
struct HeldNamesCase {
    const char* name;
    mode_t umask;
};

class HeldNames : public Program, public testing::WithParamInterface<HeldNamesCase> {};

// The file under /dev/shm that holds the named semaphore `name` ("/state": sem.state).
std::string shmFile(const char* name)
{
    return std::string("/dev/shm/sem.") + (name + 1);
}

TEST_P(HeldNames, HaveMode0644AndTheBuildsSchedulerSettingsAtTheFork)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const HeldNamesCase& c = GetParam();
    char dir[] = "/tmp/motion_pingpong_held.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr) << "cannot make a folder for the report";
    const std::string report = std::string(dir) + "/report";
    std::vector<std::string> env = failing("fork", 0);
    env.insert(env.end(), {"FAULT_ACTION=stop", "FAULT_REPORT=" + report});

    // The umask is the whole test process's: set only while the run starts and plays.
    const mode_t before = umask(c.umask);
    ChildResult r;
    std::thread runner([&r, &env] { r = program::run(env); });

    // Bounded: the run's own deadline kills a program that never stops or is never continued.
    long pid = 0;
    int slack = -1;
    int policy = -1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::ifstream in(report);
        if (!(in >> pid >> slack >> policy)) {
            pid = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The report is written just before the program stops itself: continued before it has
    // stopped, it would stop for good. So wait for its state to read T in /proc/PID/stat.
    const auto stopped = [](long p) {
        std::ifstream in("/proc/" + std::to_string(p) + "/stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    };
    while (pid > 0 && !stopped(pid) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::map<const char*, std::optional<mode_t>> modes;
    for (const char* name : {kLock, kState}) {
        struct stat st = {};
        modes[name] =
            stat(shmFile(name).c_str(), &st) == 0 ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt;
    }
    if (pid > 0) {
        kill(static_cast<pid_t>(pid), SIGCONT);
    }
    runner.join();
    umask(before);
    unlink(report.c_str());
    rmdir(dir);

    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    ASSERT_GT(pid, 0) << "the program never stopped at its fork and wrote " << report;
    for (const char* name : {kLock, kState}) {
        const std::optional<mode_t>& mode = modes[name];
        ASSERT_TRUE(mode.has_value()) << shmFile(name) << " is missing while the run holds it";
        EXPECT_EQ(mode.value_or(0U), 0644U) << std::oct << shmFile(name) << " has mode " << mode.value_or(0U);
    }
    // The opt-in build sets them before the fork; the default build leaves what it inherited.
    EXPECT_EQ(slack, build_config::kYield ? 1 : prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL))
        << "timer slack in ns";
    EXPECT_EQ(policy, build_config::kYield ? SCHED_BATCH : sched_getscheduler(0)) << "scheduling policy";
    EXPECT_EQ(program::normalRunFault(r), "") << "the run, once continued";
}

INSTANTIATE_TEST_SUITE_P(Umask, HeldNames,
                         testing::Values(HeldNamesCase{"umask_022", 022}, HeldNamesCase{"umask_0", 0}),
                         case_name::CaseName());

// A start that meets names left behind, or whose fork fails: one process, no turn.
struct StartCase {
    const char* name;
    int lockLeft;       // count of a "/semaphore" made before the start; -1: none
    int stateLeft;      // count of a "/state" made before the start; -1: none
    const char* fault;  // the call the fault seam fails with EAGAIN, or nullptr
    int exitCode;
    std::string out;
    std::string err;
    std::string terminal;  // standard output and error as a shared terminal shows them
    bool lockAfter;        // "/semaphore" exists afterwards, with its count unchanged
    bool stateAfter;       // "/state" exists afterwards, with its count unchanged
};

class Starts : public Program, public testing::WithParamInterface<StartCase> {};

TEST_P(Starts, EndAtOnceAndLeaveTheNamesAsTheyWere)
{
    const StartCase& c = GetParam();
    if (c.fault != nullptr && !program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    if (c.lockLeft >= 0) {
        ASSERT_TRUE(semaphore_probe::create(kLock, static_cast<unsigned>(c.lockLeft)))
            << "cannot create " << kLock;
    }
    if (c.stateLeft >= 0) {
        ASSERT_TRUE(semaphore_probe::create(kState, static_cast<unsigned>(c.stateLeft)))
            << "cannot create " << kState;
    }
    const std::vector<std::string> env =
        c.fault == nullptr ? std::vector<std::string>{} : failing(c.fault, EAGAIN);

    const ChildResult r = program::run(env);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    EXPECT_TRUE(exitedWith(r.status, c.exitCode));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.descendants.empty()) << "no process may be forked";

    // The same start again, now as a shared terminal shows it: it must find the names as before.
    ChildOptions merged;
    merged.merge_stderr = true;
    const ChildResult terminal = program::run(env, merged);
    EXPECT_TRUE(exitedWith(terminal.status, c.exitCode)) << "on a terminal: " << terminal.describe();
    EXPECT_EQ(terminal.out, c.terminal) << "as a shared terminal shows it";

    EXPECT_EQ(exists(kLock), c.lockAfter);
    EXPECT_EQ(exists(kState), c.stateAfter);
    if (c.lockAfter) {
        EXPECT_EQ(countOf(kLock), c.lockLeft);
    }
    if (c.stateAfter) {
        EXPECT_EQ(countOf(kState), c.stateLeft);
    }
}

// The whole standard output of a start whose sem_open fails, the errno name on standard error.
std::string openingFailed()
{
    return withNewline(transcript::kOpenFailed);
}

// The same start as a shared terminal shows it, with the errno name `err` inside the line.
std::string openingFailedOnTerminal(const char* err)
{
    return std::string(transcript::kOpenFailed) + err + "\n";
}

// A failed fork's line on standard error, for EAGAIN.
std::string forkFailed()
{
    return std::string("motion_pingpong: cannot fork: ") + std::strerror(EAGAIN) + "\n";
}

// The parent's whole destructor line for `name`.
std::string parentDestroys(const char* name)
{
    return destructorLine(name, label(Process::Parent)) + "\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Start, Starts,
    testing::Values(
        // As a running copy holds them mid-turn: the lock taken, the parent's turn.
        StartCase{"copy_started_while_the_names_exist", 0, 2, nullptr, 1, openingFailed(), "EEXIST",
                  openingFailedOnTerminal("EEXIST"), true, true},
        // The lock it created is removed again on the way out; the left-over state stays.
        StartCase{"left_over_state", -1, 1, nullptr, 1, openingFailed() + parentDestroys(kLock),
                  "EEXIST", openingFailedOnTerminal("EEXIST") + parentDestroys(kLock), false, true},
        // Told, with the cause, and ended with 1; both names removed all the same.
        StartCase{"failed_fork", -1, -1, "fork", 1, parentDestroys(kState) + parentDestroys(kLock), forkFailed(),
                  forkFailed() + parentDestroys(kState) + parentDestroys(kLock), false, false}),
    case_name::CaseName());
// clang-format on

// What one process of a run called, as the wait_count preload library counted it.
struct WaitCalls {
    long pid = 0;
    std::string who;  // parent or child
    unsigned long polls = 0;
    unsigned long yields = 0;
    unsigned long sleeps = 0;
    unsigned long schedulers = 0;  // sched_setscheduler
    unsigned long slacks = 0;      // prctl(PR_SET_TIMERSLACK)
};

// A worker waits before each of its turns but the first, and the parent for the end too.
constexpr unsigned long kMostWaits = transcript::kPings;
// A waiting worker of the opt-in build yields on this many failed polls of a wait, then sleeps.
constexpr unsigned long kYieldsPerWait = 2;

// Runs the program with the wait_count library ahead of the preload `first` ("" for none) and
// with `env`; `counts` gets each process's line.
ChildResult countedRun(const std::vector<std::string>& env, std::vector<WaitCalls>& counts,
                       const std::string& first = "")
{
    char path[] = "/tmp/motion_pingpong_yields.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make " << path;
        return {};
    }
    close(fd);
    std::vector<std::string> all = env;
    const std::string libraries = (first.empty() ? "" : first + ":") + build_config::kWaitCount;
    all.push_back(program::preload(libraries.c_str()));
    all.push_back(std::string("MOTION_PINGPONG_COUNT_FILE=") + path);
    ChildResult r = program::run(all);
    std::ifstream in(path);
    for (WaitCalls c; in >> c.pid >> c.who >> c.polls >> c.yields >> c.sleeps >> c.schedulers >> c.slacks;) {
        counts.push_back(c);
    }
    unlink(path);
    return r;
}

// The opt-in build's waiting worker yields on the first failed polls of a wait and sleeps
// after them, with the scheduler settings made once, by the process that forks; the default
// build never yields, sleeps or changes a setting.
TEST_F(Program, WaitingWorkersYieldThenSleepOnlyInTheOptInBuild)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    std::vector<WaitCalls> counts;
    const ChildResult r = countedRun({}, counts);

    SCOPED_TRACE(r.describe());
    EXPECT_EQ(transcript::fault(r.out), "");
    EXPECT_TRUE(exitedWith(r.status, 0));
    ASSERT_EQ(counts.size(), 2U) << "expected one count from each process";
    unsigned long yields = 0;
    for (const WaitCalls& c : counts) {
        const bool forker = c.pid == r.pid;
        EXPECT_EQ(c.who, forker ? "parent" : "child") << "the counter's own word for the process";
        SCOPED_TRACE(forker ? "the parent" : "the child");
        yields += c.yields;
        if (build_config::kYield) {
            // Only from the normal policy, which this test is expected to run under.
            EXPECT_EQ(c.schedulers, forker && sched_getscheduler(0) == SCHED_OTHER ? 1U : 0U)
                << "SCHED_BATCH is set once, before the fork";
            EXPECT_EQ(c.slacks, forker ? 1U : 0U) << "the timer slack is set once, before the fork";
            EXPECT_LE(c.yields, kYieldsPerWait * kMostWaits) << "a wait yields at most twice, then sleeps";
            EXPECT_TRUE(c.sleeps == 0 || c.yields >= kYieldsPerWait)
                << c.sleeps << " sleeps after " << c.yields << " yields: a wait sleeps only after its yields";
        } else {
            EXPECT_EQ(c.yields, 0U);
            EXPECT_EQ(c.sleeps, 0U);
            EXPECT_EQ(c.schedulers, 0U);
            EXPECT_EQ(c.slacks, 0U);
        }
    }
    if (build_config::kYield) {
        // Nearly every wait begins with a failed poll, the worker having just handed the turn
        // over: a wait that did not start over with yields would leave two a process at most.
        EXPECT_GT(yields, 2 * kYieldsPerWait) << "the waits after the first do not start with yields";
    }
}

// A wait that lasts: the child pauses 50 ms before its first poll, the first turn being its,
// while the parent waits. The parent yields twice, then sleeps until the turn comes.
TEST_F(Program, WaitingThroughAPausedTurnSleepsAfterTwoYieldsInTheOptInBuild)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    if (!build_config::kYield) {
        GTEST_SKIP() << "the default build never waits";
    }
    std::vector<std::string> env = failing("sem_wait", 0, Process::Child);
    env.erase(env.begin());  // the preload entry: countedRun makes the one LD_PRELOAD
    env.emplace_back("FAULT_ACTION=pause");
    std::vector<WaitCalls> counts;
    const ChildResult r = countedRun(env, counts, build_config::kFaultInject);
    SCOPED_TRACE(r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");
    ASSERT_EQ(counts.size(), 2U) << "expected one count from each process";
    for (const WaitCalls& c : counts) {
        if (c.who == "parent") {
            EXPECT_GT(c.sleeps, 0U) << "the parent never slept through the child's pause";
            EXPECT_LE(c.yields, kYieldsPerWait * kMostWaits) << "a wait yields at most twice, then sleeps";
        }
    }
}

class FailingSettings : public Program, public testing::WithParamInterface<const char*> {};

// A scheduler setting that fails is no semaphore failure: the run plays on as a normal one.
TEST_P(FailingSettings, LeaveANormalRun)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const ChildResult r = program::run(failing(GetParam(), EPERM, Process::Parent));
    EXPECT_EQ(program::normalRunFault(r), "") << r.describe();
    EXPECT_EQ(r.err, "") << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Settings, FailingSettings, testing::Values("sched_setscheduler", "prctl"),
                         case_name::CaseName());

// The parent's bounded wait for the lock, cut short by a signal, is made again: a normal run.
TEST_F(Program, AnInterruptedWaitForTheLockIsMadeAgain)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const ChildResult r = program::run(failing("sem_clockwait", EINTR, Process::Parent, 2));
    EXPECT_EQ(program::normalRunFault(r), "") << r.describe();
    EXPECT_EQ(r.err, "") << r.describe();
}

// A scheduling policy the program runs under, by its number.
struct PolicyCase {
    const char* name;
    int policy;
};

// Checks the wait counts of a normal run under a real-time policy: in the default build each
// worker that waited gave its partner the core after its failed polls; the opt-in build kept
// the policy, setting no other.
void expectRealTimeWaits(const std::vector<WaitCalls>& counts)
{
    ASSERT_EQ(counts.size(), 2U) << "expected one count from each process";
    for (const WaitCalls& c : counts) {
        SCOPED_TRACE("the " + c.who);
        EXPECT_EQ(c.schedulers, 0U) << "the policy was changed";
        if (!build_config::kYield && c.who == "parent") {
            // The first turn is the child's: the parent always waits for it.
            EXPECT_GT(c.yields, 0U) << "a waiting worker kept the core";
        }
    }
}

class SeemingRealTime : public Program, public testing::WithParamInterface<PolicyCase> {};

// The program asked for its policy is told a real-time one (the fault seam): the run is a
// normal one, with the waits of a real-time run. Needs no privilege.
TEST_P(SeemingRealTime, WaitsGiveTheCoreAwayAndKeepThePolicy)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    std::vector<WaitCalls> counts;
    const ChildResult r =
        countedRun({"FAULT_POLICY=" + std::to_string(GetParam().policy)}, counts, build_config::kFaultInject);
    SCOPED_TRACE(std::string(GetParam().name) + ": " + r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");
    expectRealTimeWaits(counts);
}

INSTANTIATE_TEST_SUITE_P(Settings, SeemingRealTime,
                         testing::Values(PolicyCase{"fifo", SCHED_FIFO}, PolicyCase{"rr", SCHED_RR}),
                         case_name::CaseName());

class RealTime : public Program, public testing::WithParamInterface<PolicyCase> {};

// As `chrt` starts it, on one core: both workers inherit the policy and its priority, and the run
// ends with the normal transcript in both builds. This thread takes the policy for the run, as
// the program inherits it through the fork.
TEST_P(RealTime, OnOneCoreEndsWithTheNormalTranscript)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const PolicyCase& c = GetParam();
    const int before = sched_getscheduler(0);
    sched_param beforeParam{};
    ASSERT_EQ(sched_getparam(0, &beforeParam), 0) << std::strerror(errno);
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(c.policy);
    if (sched_setscheduler(0, c.policy, &lowest) != 0) {
        GTEST_SKIP() << "this process may not take a real-time policy (" << std::strerror(errno)
                     << "): that needs root or CAP_SYS_NICE, or an RLIMIT_RTPRIO, and a real-time budget";
    }
    ChildOptions options;
    options.cpu = 0;
    std::vector<WaitCalls> counts;
    char path[] = "/tmp/motion_pingpong_realtime.XXXXXX";
    const int fd = mkstemp(path);
    ChildResult r;
    if (fd >= 0) {
        close(fd);
        r = program::run(
            {program::preload(build_config::kWaitCount), std::string("MOTION_PINGPONG_COUNT_FILE=") + path},
            options);
    }
    const int restored = sched_setscheduler(0, before, &beforeParam);
    ASSERT_GE(fd, 0) << "cannot make " << path;
    ASSERT_EQ(restored, 0) << "cannot take this thread's policy back: " << std::strerror(errno);
    std::ifstream in(path);
    for (WaitCalls w; in >> w.pid >> w.who >> w.polls >> w.yields >> w.sleeps >> w.schedulers >> w.slacks;) {
        counts.push_back(w);
    }
    unlink(path);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    EXPECT_FALSE(r.killed) << "the run did not end by itself";
    EXPECT_EQ(program::normalRunFault(r), "");
    expectRealTimeWaits(counts);
}

INSTANTIATE_TEST_SUITE_P(Settings, RealTime,
                         testing::Values(PolicyCase{"fifo", SCHED_FIFO}, PolicyCase{"rr", SCHED_RR}),
                         case_name::CaseName());

// What must hold once the call has failed, besides the failing process's exit with 1.
enum class Then {
    NoNameLeft,         // the start failed: no name it created may be left
    OtherEndsWithZero,  // the other process is not stuck and ends normally
    ParentSeesItEnd,    // the child failed holding the lock: the parent ends with 1 and says so
    OtherUnchecked,     // the other process may spin or block until the group is killed
};

struct FailingCall {
    const char* name;
    const char* func;
    int nth;
    int err;
    Process fails;                    // the process whose call fails
    std::vector<std::string> output;  // each must appear in its standard output as written
    const char* errnoName;
    Then then;
};

class FailingCalls : public Program, public testing::WithParamInterface<FailingCall> {};

TEST_P(FailingCalls, PrintMessageAndErrnoNameAndEndThatProcessWithOne)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const FailingCall& c = GetParam();
    const ChildResult r = program::run(failing(c.func, c.err, c.fails, c.nth));
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());

    const bool parentFails = c.fails == Process::Parent;
    const int child = r.descendants.empty() ? -1 : r.descendants.begin()->second;
    EXPECT_TRUE(exitedWith(parentFails ? r.status : child, 1)) << label(c.fails) << " must exit with 1";
    const std::string own = transcript::withoutOtherLines(r.out, c.fails);
    for (const std::string& piece : c.output) {
        EXPECT_NE(own.find(piece), std::string::npos) << "missing \"" << piece << "\"";
    }
    if (c.then == Then::ParentSeesItEnd) {
        EXPECT_FALSE(r.killed) << "the parent did not end by itself";
        EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent must exit with 1";
        EXPECT_EQ(r.err, std::string(c.errnoName) + "motion_pingpong: child process " +
                             std::to_string(r.descendants.empty() ? -1 : r.descendants.begin()->first) +
                             " ended before the run was over: exit status 1\n");
        EXPECT_FALSE(exists(kLock));
        EXPECT_FALSE(exists(kState));
    } else {
        EXPECT_EQ(r.err, c.errnoName);
    }
    if (c.then == Then::OtherEndsWithZero) {
        EXPECT_TRUE(exitedWith(parentFails ? child : r.status, 0)) << "the other process must exit with 0";
    }
    if (c.then == Then::NoNameLeft) {
        EXPECT_FALSE(exists(kLock));
        EXPECT_FALSE(exists(kState));
    }
}

// The message of the parent's bounded wait for the lock, as the failing process writes it.
constexpr const char* kTimedDecrementFailed = "Error DECREMENTING in time: ";

// One row a failing call, kept in columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCalls,
    testing::Values(
        FailingCall{"open_lock", "sem_open", 1, EACCES, Process::Parent, {openingFailed()}, "EACCES",
                    Then::NoNameLeft},
        FailingCall{"open_state", "sem_open", 2, ENOMEM, Process::Parent,
                    {openingFailed() + parentDestroys(kLock)}, "ENOMEM", Then::NoNameLeft},
        // An errno outside the table of names, through the whole program.
        FailingCall{"open_lock_unnamed_errno", "sem_open", 1, EINTR, Process::Parent, {openingFailed()}, "UNKNWN",
                    Then::NoNameLeft},
        // The child's first three sem_posts are all made holding the lock: its first poll's
        // release, its first turn's raise of the state, and that turn's release.
        FailingCall{"post_child", "sem_post", 1, EINVAL, Process::Child, {withNewline(transcript::kIncrementFailed)}, "EINVAL",
                    Then::ParentSeesItEnd},
        FailingCall{"post_child_state", "sem_post", 2, EOVERFLOW, Process::Child,
                    {withNewline(transcript::kIncrementFailed)}, "EOVERFLOW", Then::ParentSeesItEnd},
        FailingCall{"post_child_turn_release", "sem_post", 3, EINVAL, Process::Child,
                    {withNewline(transcript::kIncrementFailed)}, "EINVAL", Then::ParentSeesItEnd},
        FailingCall{"post_parent", "sem_post", 3, EOVERFLOW, Process::Parent, {withNewline(transcript::kIncrementFailed)},
                    "EOVERFLOW", Then::OtherUnchecked},
        FailingCall{"wait_parent", "sem_wait", 1, EINVAL, Process::Parent, {withNewline(transcript::kDecrementFailed)}, "EINVAL",
                    Then::OtherUnchecked},
        FailingCall{"getvalue_child", "sem_getvalue", 1, EINVAL, Process::Child, {withNewline(transcript::kGetValueFailed)},
                    "EINVAL", Then::ParentSeesItEnd},
        FailingCall{"getvalue_child_later", "sem_getvalue", 6, EINVAL, Process::Child,
                    {withNewline(transcript::kGetValueFailed)}, "EINVAL", Then::ParentSeesItEnd},
        // The parent's bounded wait for the lock.
        FailingCall{"timed_wait_parent", "sem_clockwait", 1, EINVAL, Process::Parent,
                    {withNewline(kTimedDecrementFailed)}, "EINVAL", Then::OtherUnchecked},
        FailingCall{"close_parent", "sem_close", 1, EINVAL, Process::Parent,
                    {destructorHead(kState) + transcript::kCloseFailed}, "EINVAL", Then::OtherEndsWithZero},
        FailingCall{"close_child_lock", "sem_close", 2, EINVAL, Process::Child,
                    {destructorHead(kLock) + transcript::kCloseFailed}, "EINVAL", Then::OtherEndsWithZero},
        FailingCall{"unlink_parent", "sem_unlink", 1, ENOENT, Process::Parent,
                    {parentDestroys(kState), transcript::kUnlinkFailed}, "ENOENT", Then::OtherEndsWithZero}),
    case_name::CaseName());
// clang-format on

// A run whose standard output keeps each write apart, with the call that fails in it (nullptr
// for a normal run).
struct WritesCase {
    const char* name;
    const char* func;
    int nth;
    Process fails;
};

class Writes : public Program, public testing::WithParamInterface<WritesCase> {};

// Every line is ended with a flushing newline, so each process writes each line of standard
// output in one write: a transcript line, a destructor line or, in a failure, the message
// (the destructor's head in front of it) and then, after the errno name has gone to standard
// error, the newline on its own. A flush lost to _exit or a line left in the buffer shows as a
// write of more or of less than that.
TEST_P(Writes, AreOneALineInBothProcesses)
{
    const WritesCase& c = GetParam();
    if (c.func != nullptr && !program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    ChildOptions options;
    options.output.kind = ChildOptions::Output::records;
    const ChildResult r = program::run(
        c.func == nullptr ? std::vector<std::string>{} : failing(c.func, EINVAL, c.fails, c.nth), options);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    ASSERT_FALSE(r.records.empty()) << "nothing written";
    std::size_t messages = 0;
    std::size_t newlines = 0;
    for (std::size_t n = 0; n < r.records.size(); ++n) {
        const std::string& w = r.records[n].text;
        const std::size_t breaks = static_cast<std::size_t>(std::count(w.begin(), w.end(), '\n'));
        if (w == "\n") {
            ++newlines;
        } else if (breaks == 0 && w.size() >= 2 && w.compare(w.size() - 2, 2, ": ") == 0) {
            ++messages;
        } else {
            EXPECT_TRUE(breaks == 1 && w.back() == '\n')
                << "write " << n + 1 << " is not one line: \"" << w << "\"";
        }
    }
    EXPECT_EQ(newlines, messages) << "each failure message is followed by its newline, written on its own";
    if (c.func == nullptr) {
        EXPECT_EQ(program::normalRunFault(r), "");
        // Each process wrote its own lines, in its own order.
        for (const Process p : {Process::Parent, Process::Child}) {
            const bool parent = p == Process::Parent;
            std::vector<std::string> own;
            for (const ChildResult::Record& w : r.records) {
                if ((w.writer == r.pid) == parent) {
                    own.push_back(w.text);
                }
            }
            EXPECT_EQ(own, transcript::ownLines(p)) << "the lines that the " << label(p) << " wrote";
        }
    } else {
        EXPECT_EQ(messages, 1U) << "one call fails";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, Writes,
    testing::Values(
        WritesCase{"normal_run", nullptr, 0, Process::Parent},
        // Ends in exit(1): the exit-time destructors write after the message.
        WritesCase{"open_state_fails", "sem_open", 2, Process::Parent},
        WritesCase{"child_post_fails", "sem_post", 1, Process::Child},
        // Failures in a destructor end in _exit, which flushes nothing.
        WritesCase{"parent_close_fails", "sem_close", 1, Process::Parent},
        WritesCase{"child_close_fails", "sem_close", 2, Process::Child},
        WritesCase{"parent_unlink_fails", "sem_unlink", 1, Process::Parent}),
    case_name::CaseName());
// clang-format on

// One way the program's standard output cannot take the transcript, and what each process of
// every run must then end with.
struct BrokenOutput {
    const char* name;
    ChildOptions::Output output;
    int runs;                   // more than one where the moment of the failure is a race
    std::vector<int> statuses;  // each process's exit status is one of these
    std::string errLine;        // what each process writes on standard error, once; "" for nothing
};

using Kind = ChildOptions::Output::Kind;

class BrokenOutputs : public Program, public testing::WithParamInterface<BrokenOutput> {};

TEST_P(BrokenOutputs, EndTheRunRemoveBothNamesAndTellTheTruthInTheStatus)
{
    const BrokenOutput& c = GetParam();
    if (c.output.kind == Kind::closed && program::underMemcheck()) {
        GTEST_SKIP() << "memcheck's log file would take the closed standard output";
    }
    ChildOptions options;
    options.output = c.output;
    // Both processes are expected to end, even after one has failed: no early kill.
    options.grace = options.deadline;
    for (int n = 1; n <= c.runs; ++n) {
        const ChildResult r = program::run({}, options);
        SCOPED_TRACE(std::string(c.name) + " run " + std::to_string(n) + ": " + r.describe());
        EXPECT_FALSE(r.killed) << "the run did not end by itself";
        ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
        for (const int status : {r.status, r.descendants.begin()->second}) {
            EXPECT_TRUE(std::any_of(c.statuses.begin(), c.statuses.end(),
                                    [status](int code) { return exitedWith(status, code); }));
        }
        EXPECT_EQ(r.err, c.errLine + c.errLine);
        EXPECT_FALSE(exists(kLock));
        EXPECT_FALSE(exists(kState));
    }
    const ChildResult next = program::run();
    EXPECT_EQ(program::normalRunFault(next), "") << "the next run: " << next.describe();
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
                     std::string(transcript::kWriteFailed) + "No space left on device\n"},
        BrokenOutput{"closed", outputTo(Kind::closed), 1, {1},
                     std::string(transcript::kWriteFailed) + "Bad file descriptor\n"},
        // The control: a device that takes everything.
        BrokenOutput{"null_device", outputTo(Kind::file, 0, "/dev/null"), 1, {0}, ""}),
    case_name::CaseName());
// clang-format on

}  // namespace
