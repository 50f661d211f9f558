// The promises of the real motion_pingpong that a change elsewhere breaks first: the parent's
// line about a dead child and whose death it tells, the end of a run, the failure paths after
// a failed close or write, the yield build's waits, read step by step, and the parent's looks at
// its child while it waits.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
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
using transcript::Process;

using PromiseRun = program::Fixture;

using program::TempDir;
constexpr const char* kFolderPrefix = "motion_pingpong_promise";

// The LD_PRELOAD entry for the libraries, in this order.
std::string preloading(const std::vector<std::string>& libraries)
{
    std::string joined;
    for (const std::string& l : libraries) {
        joined += (joined.empty() ? "" : ":") + l;
    }
    return program::preload(joined.c_str());
}

// The parent's line when its child has ended before the run was over.
std::string childEndedLine(pid_t child, const std::string& how)
{
    return "motion_pingpong: child process " + std::to_string(child) +
           " ended before the run was over: " + how + "\n";
}

// ---------------------------------------------------------------------------------------------
// The parent's line about a dead child, and which child it is about.

// Where the program's other child, one it did not fork, comes from.
enum class OtherChild {
    None,
    Preload,  // forked before main by a preload library
    Exec,     // forked by the process that then became the program
};

struct DeadChildCase {
    const char* name;
    OtherChild other;
    std::string stopAt;  // stop_at_call's rules for the program's own child; "" for none
    bool core;           // the core size limit raised to dump a core, else 0
    const char* how;     // the parent's line's ending; nullptr: a normal run, no line
};

// Why a child killed by SIGABRT cannot dump core here, or "" if it can.
std::string whyNoCore()
{
    if (program::underMemcheck()) {
        return "memcheck handles the child's signal itself";
    }
    if (*build_config::kSanitizerPreload != '\0') {
        return "the sanitizer runtime turns core dumps off";
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0) {
        return "the hard core size limit is 0";
    }
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    if (pattern.empty()) {
        return "no core_pattern to read";
    }
    if (pattern[0] == '|') {
        const std::string handler = pattern.substr(1, pattern.find(' ') - 1);
        if (access(handler.c_str(), X_OK) != 0) {
            return "core_pattern pipes to " + handler + ", which is missing";
        }
    } else if (pattern[0] == '/') {
        const std::string folder = pattern.substr(0, pattern.rfind('/') + 1);
        if (access(folder.c_str(), W_OK) != 0) {
            return "core_pattern writes to " + folder + ", which this user cannot write";
        }
    }
    return "";
}

// Sets the core size limit for its life, to the hard limit so that a dumping signal dumps core,
// or to 0 so that none does, whatever limit the tests were started with; and works in a folder
// of its own, where a core named by a relative core_pattern lands. Both are put back after.
class CoreLimit {
public:
    explicit CoreLimit(bool dump)
    {
        (void)getrlimit(RLIMIT_CORE, &before);
        rlimit set = before;
        set.rlim_cur = dump ? set.rlim_max : 0;
        (void)setrlimit(RLIMIT_CORE, &set);
        std::error_code ignored;
        home = std::filesystem::current_path(ignored);
        std::filesystem::current_path(folder.path(), ignored);
    }
    ~CoreLimit()
    {
        std::error_code ignored;
        std::filesystem::current_path(home, ignored);
        (void)setrlimit(RLIMIT_CORE, &before);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

private:
    rlimit before{};
    std::filesystem::path home;
    const TempDir folder{kFolderPrefix};
};

// stop_at_call's rule that ends the child by SIGABRT, a signal that dumps core, as it is about
// to take its third turn.
const char* const kAbortChild = "child sem_post 3 after1 6";

class DeadChildren : public PromiseRun, public testing::WithParamInterface<DeadChildCase> {};

// The line names the program's own child and how it ended; another child of the process,
// ended and unreaped from before the run, neither draws a line nor hides the real one's end.
TEST_P(DeadChildren, AreToldByTheirOwnEndAndOnlyTheForkedOneIs)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const DeadChildCase& c = GetParam();
    const bool emulated = build_config::kEmulator[0] != nullptr;
    if (emulated && c.other == OtherChild::Exec) {
        GTEST_SKIP() << "the emulator's host process would take the guest's preload library";
    }
    if (emulated && c.stopAt == kAbortChild) {
        GTEST_SKIP() << "the emulator reports a dumping signal on standard error itself";
    }
    if (c.core) {
        const std::string why = whyNoCore();
        if (!why.empty()) {
            GTEST_SKIP() << "no core can be dumped: " << why;
        }
    }
    const CoreLimit limit(c.core);
    std::vector<std::string> libraries;
    if (c.other == OtherChild::Preload) {
        libraries.emplace_back(EXTRA_CHILD);
    }
    libraries.emplace_back(build_config::kStopAtCall);
    const std::vector<std::string> env = {preloading(libraries), "STOP_AT=" + c.stopAt};
    ChildOptions options;
    options.deadline = std::chrono::milliseconds(program::underMemcheck() ? 120000 : 4000);
    ChildResult r;
    if (c.other == OtherChild::Exec) {
        // Not under memcheck: the process that execs is no part of the program.
        r = runProgram({EXTRA_CHILD_EXEC, build_config::kProgram}, env, options);
    } else {
        r = program::run(env, options);
    }
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());

    // The forked child is the one that did not end with the other child's status, 7.
    const std::size_t others = c.other == OtherChild::None ? 0 : 1;
    ASSERT_EQ(r.descendants.size(), 1 + others) << "the forked child and the other one";
    pid_t forked = -1;
    for (const auto& [pid, status] : r.descendants) {
        if (!(others > 0 && exitedWith(status, 7))) {
            forked = pid;
        }
    }
    ASSERT_NE(forked, -1) << "no forked child among the descendants";
    EXPECT_FALSE(r.killed) << "the parent did not end by itself";
    if (c.how == nullptr) {
        EXPECT_EQ(transcript::fault(r.out), "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(exitedWith(r.status, 0)) << "the parent";
        EXPECT_TRUE(exitedWith(r.descendants.at(forked), 0)) << "the forked child";
    } else {
        EXPECT_EQ(r.err, childEndedLine(forked, c.how));
        EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent";
    }
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
}

// "child sem_post 3 after1 9": SIGKILL as the child is about to take its third turn.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Promise, DeadChildren,
    testing::Values(
        DeadChildCase{"normal_run", OtherChild::None, "", false, nullptr},
        DeadChildCase{"killed_by_signal", OtherChild::None, kAbortChild, false,
                      "killed by signal 6 (Aborted)"},
        DeadChildCase{"core_dumped", OtherChild::None, kAbortChild, true,
                      "killed by signal 6 (Aborted), core dumped"},
        DeadChildCase{"preloaded_child_normal_run", OtherChild::Preload, "", false, nullptr},
        DeadChildCase{"preloaded_child_forked_one_killed", OtherChild::Preload, "child sem_post 3 after1 9", false,
                      "killed by signal 9 (Killed)"},
        DeadChildCase{"inherited_child_normal_run", OtherChild::Exec, "", false, nullptr},
        DeadChildCase{"inherited_child_forked_one_killed", OtherChild::Exec, "child sem_post 3 after1 9", false,
                      "killed by signal 9 (Killed)"}),
    case_name::CaseName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// The end of a run, and the failure paths whose outcome an exit inside exit would change.

// The environment that loads wait_trace with `holds` (its WAIT_TRACE_HOLD rules) and writes
// the traces into `dir`, behind the preload libraries `first`.
std::vector<std::string> traced(const std::string& dir, const std::string& holds,
                                std::vector<std::string> first = {})
{
    first.emplace_back(WAIT_TRACE);
    return {preloading(first), "WAIT_TRACE_DIR=" + dir, "WAIT_TRACE_HOLD=" + holds};
}

// The child has given up its death signal before the parent can see the end: held after the
// poll that saw it until its parent has ended, it still ends as in a normal run.
TEST_F(PromiseRun, AParentEndingRightAfterTheEndLeavesTheChildToEndNormally)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const TempDir dir(kFolderPrefix);
    ASSERT_FALSE(dir.path().empty()) << "cannot make a folder in /tmp";
    const ChildResult r = program::run(traced(dir.path(), "child end gone 0"));
    SCOPED_TRACE(r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");
    std::ifstream in(dir.path() + "/child");
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(trace.find("hold-timeout"), std::string::npos)
        << "the parent did not end while the child was held";
}

// The parent's first close fails: it ends there with status 1, in _exit, so no later
// destructor runs: no line for "/semaphore", and both names stay.
TEST_F(PromiseRun, AFailedFirstCloseEndsTheParentBeforeItsOtherDestructor)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const ChildResult r =
        program::run({program::preload(build_config::kFaultInject), "FAULT_FUNC=sem_close",
                      "FAULT_WHO=parent", "FAULT_ERRNO=" + std::to_string(EINVAL), "FAULT_NTH=1"});
    SCOPED_TRACE(r.describe());
    EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent";
    ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
    EXPECT_TRUE(exitedWith(r.descendants.begin()->second, 0)) << "the child";
    EXPECT_EQ(r.err, "EINVAL");
    EXPECT_EQ(transcript::withoutOtherLines(r.out, Process::Parent),
              transcript::destructorHead(kState) + transcript::kCloseFailed + "\n")
        << "the parent's own lines";
    EXPECT_TRUE(exists(kLock)) << kLock << " must stay";
    EXPECT_TRUE(exists(kState)) << kState << " must stay";
}

struct OwnErrnoCase {
    const char* name;
    const char* file;           // standard output; nullptr: a new file in /tmp
    std::size_t fileSizeLimit;  // in bytes, for the new file
    const char* text;           // the system's text for the failed write's errno
};

class FailedWrites : public PromiseRun, public testing::WithParamInterface<OwnErrnoCase> {};

// A failed write is told with its own errno, not with that of a later call: here the parent's
// look at a child the kernel has reaped fails with ECHILD after the write has failed, whether
// that write was its first line or its last turn's.
TEST_P(FailedWrites, AreToldWithTheirOwnErrnoNotALaterOne)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const OwnErrnoCase& c = GetParam();
    const TempDir dir(kFolderPrefix);
    ASSERT_FALSE(dir.path().empty()) << "cannot make a folder in /tmp";
    ChildOptions options;
    options.output = {ChildOptions::Output::file, 0, c.file != nullptr ? c.file : dir.path() + "/out"};
    if (c.file == nullptr) {
        const std::ofstream made(options.output.path);
        ASSERT_TRUE(made.is_open()) << "cannot make " << options.output.path;
        options.file_size_limit = static_cast<long long>(c.fileSizeLimit);
    }
    options.ignore_sigchld = true;
    options.grace = options.deadline;  // both processes end by themselves
    // The child waits, its last turn come, until the parent has polled in vain, and the parent
    // is held there until the child has ended: the parent then looks at the child it lost.
    const ChildResult r =
        program::run(traced(dir.path(), "child turn10 polls 1;parent after9 gone 0"), options);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    EXPECT_FALSE(r.killed) << "the run did not end by itself";
    EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent";
    const std::string line = std::string(transcript::kWriteFailed) + c.text + "\n";
    EXPECT_EQ(r.err, line + line);
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
}

// The parent's first failed write: its first line on a full device, or its last turn's "pong"
// under a limit that falls inside that line (the child's then fail too).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Promise, FailedWrites,
    testing::Values(
        OwnErrnoCase{"full_device", "/dev/full", 0, "No space left on device"},
        OwnErrnoCase{"file_size_limit_inside_the_last_pong", nullptr,
                     transcript::bytesBeforeTail(transcript::kTurns - 1) + 2, "File too large"}),
    case_name::CaseName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// The yield build's waits, step by step (doc/performance.md).

// One process's trace: its words, each count expanded.
std::vector<std::string> traceOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        const auto star = word.find('*');
        const long count = star == std::string::npos ? 1 : std::strtol(word.c_str() + star + 1, nullptr, 10);
        words.insert(words.end(), static_cast<std::size_t>(count), word.substr(0, star));
    }
    return words;
}

bool isStep(const std::string& w)
{
    return w == "y" || w == "z" || (w.size() > 1 && w[0] == 's');
}

bool isPoll(const std::string& w)
{
    return !w.empty() && w[0] >= '0' && w[0] <= '9';
}

// A step of a wait, and whether the clock was read just before it.
struct Step {
    std::string word;
    bool clockRead;
};

// The waits of a process whose turn is `own`: the steps between two polls that saw its turn
// or the end. (The parent's look at an ended child polls once more inside a wait: a poll
// followed by a step is part of the wait.)
std::vector<std::vector<Step>> waitsOf(const std::vector<std::string>& words, int own)
{
    std::vector<std::vector<Step>> waits(1);
    bool clockRead = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (isPoll(w)) {
            const int v = std::stoi(w);
            const bool stepFollows = i + 1 < words.size() && (isStep(words[i + 1]) || words[i + 1] == "c");
            if (v == own || (v == 3 && !stepFollows)) {
                if (!waits.back().empty()) {
                    waits.emplace_back();
                }
            }
        } else if (w == "c") {
            clockRead = true;
        } else if (isStep(w)) {
            waits.back().push_back({w, clockRead});
            clockRead = false;
        }
    }
    if (waits.back().empty()) {
        waits.pop_back();
    }
    return waits;
}

// What step k (from 1) of every wait must be: two yields, then sleeps of 0 (on one core, two
// sleeps of 0 before each yield); the clock read at each 16th step until the wait is stranded,
// which it is from step `strandedAt` on (0: never), with sleeps of 1, 2, 4 ... 64 ms from then.
Step expectedStep(long k, bool oneCore, long strandedAt)
{
    const bool clockRead = k % 16 == 0 && (strandedAt == 0 || k <= strandedAt);
    if (strandedAt > 0 && k >= strandedAt) {
        long ms = 1;
        for (long n = strandedAt; n < k && ms < 64; ++n) {
            ms *= 2;
        }
        return {"s" + std::to_string(ms), clockRead};
    }
    if (oneCore) {
        return {k % 3 == 0 ? "y" : "z", clockRead};
    }
    return {k <= 2 ? "y" : "z", clockRead};
}

// The first step of the waits that differs from the rule, or "".
std::string waitFault(const std::vector<std::vector<Step>>& waits, bool oneCore, long strandedAt)
{
    for (std::size_t w = 0; w < waits.size(); ++w) {
        for (std::size_t k = 1; k <= waits[w].size(); ++k) {
            const Step& got = waits[w][k - 1];
            const Step want = expectedStep(static_cast<long>(k), oneCore, strandedAt);
            if (got.word != want.word || got.clockRead != want.clockRead) {
                return "wait " + std::to_string(w + 1) + " step " + std::to_string(k) + ": " + got.word +
                       (got.clockRead ? " after a clock read" : "") + ", expected " + want.word +
                       (want.clockRead ? " after a clock read" : "");
            }
        }
    }
    return "";
}

struct WaitCase {
    const char* name;
    bool pinned;            // to one core
    bool affinityFails;     // sched_getaffinity fails: the program cannot tell one core
    long long clockStepNs;  // the monotonic clock's advance at each read
    const char* holds;      // wait_trace's rules that make the long waits
    bool oneCoreShape;      // the waits follow the one-core rule
    long strandedAt;        // the step from which a wait is stranded, 0: never
    std::vector<std::pair<Process, long>> longWaits;  // in order, a wait of at least that many steps
};

// The first core this process may run on.
int firstCore()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
        return 0;
    }
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cores)) {
            return static_cast<int>(cpu);
        }
    }
    return 0;
}

int coreCount()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

class Waits : public PromiseRun, public testing::WithParamInterface<WaitCase> {};

// Held partners make the waits as long as each rule needs; the fake clock decides, by count,
// when a wait has lasted 50 ms. Every step of every wait of both processes is then checked.
TEST_P(Waits, FollowTheDocumentedSteps)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    const WaitCase& c = GetParam();
    if (build_config::kYield && *build_config::kSanitizerPreload != '\0') {
        GTEST_SKIP() << "the sanitizer runtime's interceptor reads the clock for the program, out of the "
                        "trace's sight";
    }
    if (!c.pinned && coreCount() < 2) {
        GTEST_SKIP() << "this process may use one core only";
    }
    const TempDir dir(kFolderPrefix);
    ASSERT_FALSE(dir.path().empty()) << "cannot make a folder in /tmp";
    // The spin build never waits: its partners are not held, which would only time out.
    std::vector<std::string> env = traced(dir.path(), build_config::kYield ? c.holds : "");
    env.push_back("WAIT_TRACE_CLOCK_STEP_NS=" + std::to_string(c.clockStepNs));
    if (c.affinityFails) {
        env.emplace_back("WAIT_TRACE_NO_AFFINITY=1");
    }
    ChildOptions options;
    if (c.pinned) {
        options.cpu = firstCore();
    }
    const ChildResult r = program::run(env, options);
    SCOPED_TRACE(std::string(c.name) + ": " + r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");

    std::vector<std::vector<Step>> waits[2];
    for (const Process p : {Process::Parent, Process::Child}) {
        const bool parent = p == Process::Parent;
        const std::vector<std::string> words = traceOf(dir.path() + (parent ? "/parent" : "/child"));
        ASSERT_FALSE(words.empty()) << "no trace of the " << transcript::label(p);
        EXPECT_EQ(std::count(words.begin(), words.end(), "hold-timeout"), 0)
            << "a hold of the " << transcript::label(p) << " gave up";
        EXPECT_EQ(std::count(words.begin(), words.end(), "events-lost"), 0)
            << "the " << transcript::label(p) << "'s trace is cut short";
        waits[parent ? 0 : 1] = waitsOf(words, parent ? 2 : 1);
        if (!build_config::kYield) {
            EXPECT_TRUE(waits[parent ? 0 : 1].empty())
                << "the spin build's " << transcript::label(p) << " waits";
            continue;
        }
        EXPECT_EQ(waitFault(waits[parent ? 0 : 1], c.oneCoreShape, c.strandedAt), "")
            << "the " << transcript::label(p) << "'s waits";
    }
    if (!build_config::kYield) {
        return;
    }
    std::size_t from[2] = {0, 0};
    for (const auto& [p, steps] : c.longWaits) {
        const int n = p == Process::Parent ? 0 : 1;
        const auto& own = waits[n];
        const auto found = std::find_if(
            own.begin() + static_cast<std::ptrdiff_t>(std::min(from[n], own.size())), own.end(),
            [least = steps](const std::vector<Step>& w) { return static_cast<long>(w.size()) >= least; });
        EXPECT_NE(found, own.end()) << "no further wait of the " << transcript::label(p) << " with " << steps
                                    << " steps or more";
        from[n] = static_cast<std::size_t>(found - own.begin()) + 1;
    }
}

// "child turnT long N": the child, its Tth turn come, is held until the parent's wait for it
// has slept N times for 1 ms or more. With the clock 25 ms further at each read, timed from
// the 16th step, a wait is stranded at its 48th step (the third read: 50 ms); 1 ns short of
// 50 ms a read, at the same step; 50 ms a read, at the 32nd.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Promise, Waits,
    testing::Values(
        WaitCase{"several_cores", false, false, 0, "child turn3 steps 40;parent turn5 steps 40", false, 0,
                 {{Process::Parent, 40}, {Process::Child, 40}}},
        WaitCase{"stranded_restarts_from_1_ms", false, false, 25000000, "child turn3 long 9;child turn6 long 3",
                 false, 48, {{Process::Parent, 48 + 8}, {Process::Parent, 48 + 2}}},
        WaitCase{"just_under_50_ms", false, false, 49999999, "child turn3 long 2", false, 48,
                 {{Process::Parent, 48 + 1}}},
        WaitCase{"at_50_ms", false, false, 50000000, "child turn3 long 2", false, 32, {{Process::Parent, 32 + 1}}},
        WaitCase{"one_core", true, false, 0, "child turn3 steps 30;parent turn5 steps 30", true, 0,
                 {{Process::Parent, 30}, {Process::Child, 30}}},
        WaitCase{"one_core_unknown", true, true, 0, "child turn3 steps 30;parent turn5 steps 30", false, 0,
                 {{Process::Parent, 30}, {Process::Child, 30}}}),
    case_name::CaseName());
// clang-format on

// ---------------------------------------------------------------------------------------------
// The parent's looks at its child while it waits.

// Only the parent looks whether its child has ended (the child has none: its parent's death
// ends it), and it looks at the first failed poll of each wait, so that a child ended between
// two of the parent's turns is seen before the wait's next thousands of polls.
TEST_F(PromiseRun, TheParentLooksAtItsChildOnTheFirstFailedPollOfEachWaitTheChildNever)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    if (*build_config::kSanitizerPreload != '\0') {
        // Seen with Debian 13's g++ 14: no look traced at all, the run itself normal.
        GTEST_SKIP() << "the sanitizer runtime's own waitid, loaded first, need not reach the trace's";
    }
    const TempDir dir(kFolderPrefix);
    ASSERT_FALSE(dir.path().empty()) << "cannot make a folder in /tmp";
    // Each is held at one of its turns until the other has polled in vain three times.
    const ChildResult r = program::run(traced(dir.path(), "child turn3 polls 3;parent turn5 polls 3"));
    SCOPED_TRACE(r.describe());
    EXPECT_EQ(program::normalRunFault(r), "");

    const std::vector<std::string> child = traceOf(dir.path() + "/child");
    EXPECT_GE(std::count(child.begin(), child.end(), "2"), 3) << "the child did not wait";
    EXPECT_EQ(std::count(child.begin(), child.end(), "w"), 0) << "the child looked for a child";

    // A wait starts with the run and after each poll that saw the parent's turn.
    const std::vector<std::string> parent = traceOf(dir.path() + "/parent");
    bool waitStarts = true;
    int failedWaits = 0;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (parent[i] == "2") {
            waitStarts = true;
        } else if (parent[i] == "1" && waitStarts) {
            waitStarts = false;
            ++failedWaits;
            EXPECT_TRUE(i + 1 < parent.size() && parent[i + 1] == "w")
                << "wait " << failedWaits << ": no look at the child after its first failed poll";
        }
    }
    EXPECT_GE(failedWaits, 1) << "the parent did not wait";
}

// A child killed while its parent waits, not holding the lock, is seen by the parent's later
// looks in that wait too, not only by the look at its first failed poll: here the clock the
// program reads advances a nanosecond a read, so that no wait turns to long sleeps, after each
// of which the parent looks as well.
TEST_F(PromiseRun, AChildKilledInTheMiddleOfAWaitIsSeenWithinIt)
{
    if (!program::preloadReachesIt()) {
        GTEST_SKIP() << program::kNoPreloadSeam;
    }
    // The child, its third turn come and the lock released, pauses 300 ms while the parent
    // polls in vain, then is killed: the lock stays free, so only a look can see the death.
    // The trace library comes first, so that the pause is a real one, not one of its sleeps.
    const std::vector<std::string> env{preloading({WAIT_TRACE, build_config::kStopAtCall}),
                                       "STOP_AT=child sem_post 3 after1 pause=300;child sem_post 3 after1 9",
                                       "WAIT_TRACE_CLOCK_STEP_NS=1"};
    ChildOptions options;
    // Natively the parent ends a tenth of a second after the kill, and one that does not look
    // again within the wait still runs at 4 s; the spin build's next look comes 4096 traced polls
    // after the kill, seconds under an emulator on busy cores.
    const bool emulated = build_config::kEmulator[0] != nullptr;
    options.deadline = std::chrono::milliseconds(program::underMemcheck() ? 120000 : emulated ? 30000 : 4000);
    const ChildResult r = program::run(env, options);
    SCOPED_TRACE(r.describe());
    ASSERT_EQ(r.descendants.size(), 1U) << "expected exactly one forked child";
    EXPECT_FALSE(r.killed) << "the parent did not end by itself";
    EXPECT_TRUE(exitedWith(r.status, 1)) << "the parent";
    EXPECT_EQ(r.err, childEndedLine(r.descendants.begin()->first, "killed by signal 9 (Killed)"));
    EXPECT_FALSE(exists(kLock));
    EXPECT_FALSE(exists(kState));
}

}  // namespace
