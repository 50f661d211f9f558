// The program harness: how the tests start motion_pingpong, keep its names private and check a whole run.
#include "program_harness.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "build_config.h"
#include "child_process.h"
#include "private_shm.h"
#include "semaphore_probe.h"
#include "transcript.h"

namespace program {

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        dir = pattern;
    }
}

TempDir::~TempDir()
{
    if (!dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

namespace {

using semaphore_probe::exists;
using transcript::kLock;
using transcript::kState;

// When this is set to valgrind's path, the program runs under memcheck, which follows the fork
// and so checks both processes; each process logs into a folder of its run.
const char* const kValgrindVariable = "MOTION_PINGPONG_VALGRIND";
constexpr int kValgrindExit = 97;

// The folder one run's memcheck logs go to; removed with them.
class MemcheckLogs {
public:
    bool made() const { return !folder.path().empty(); }
    std::string logFileOption() const { return "--log-file=" + folder.path() + "/%p.log"; }

    // Everything memcheck reported; with --quiet it writes nothing but its findings.
    std::string findings() const
    {
        std::string all;
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            const std::ifstream in(file.path());
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    TempDir folder{"motion_pingpong_memcheck"};
};

// Starts the program with `arguments` after the `wrapper` command, and through the emulator in
// a cross build. The command comes before the environment, as execve takes them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
ChildResult startProgram(const std::vector<std::string>& wrapper, const std::vector<std::string>& env,
                         const ChildOptions& options, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv;
    for (const char* const* word = build_config::kEmulator; *word != nullptr; ++word) {
        argv.emplace_back(*word);
    }
    const bool emulated = !argv.empty();
    std::vector<std::string> hostEnv;
    for (const std::string& e : env) {
        // The emulator is a host program: the guest's preload library is handed to the guest
        // alone, or the host's loader would refuse it on standard error.
        if (emulated && e.rfind("LD_PRELOAD=", 0) == 0) {
            argv.insert(argv.end(), {"-E", e});
        } else {
            hostEnv.push_back(e);
        }
    }
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    argv.emplace_back(build_config::kProgram);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, hostEnv, options);
}

// valgrind's path when kValgrindVariable gives one, else nullptr.
const char* valgrindPath()
{
    const char* valgrind = std::getenv(kValgrindVariable);
    return valgrind == nullptr || *valgrind == '\0' ? nullptr : valgrind;
}

}  // namespace

bool preloadReachesIt()
{
    return !build_config::kFullyStatic;
}

const char* const kNoPreloadSeam = "the program is statically linked: no LD_PRELOAD library reaches it";

std::string preload(const char* library)
{
    return std::string("LD_PRELOAD=") + build_config::kSanitizerPreload + library;
}

PrivateNames::PrivateNames() : isolation(private_shm::enter())
{
    namesWereFree = isolation.empty() && !exists(kLock) && !exists(kState);
}

PrivateNames::~PrivateNames()
{
    if (namesWereFree) {
        sem_unlink(kLock);
        sem_unlink(kState);
    }
}

std::string PrivateNames::fault() const
{
    if (!isolation.empty()) {
        return "no /dev/shm of this test's own for the program's names: " + isolation;
    }
    if (!namesWereFree) {
        // Only this process sees its /dev/shm: an earlier test of it kept a name past its end.
        return "\"/semaphore\" or \"/state\" exists already in this test process's own /dev/shm";
    }
    return "";
}

bool underMemcheck()
{
    return valgrindPath() != nullptr;
}

ChildResult run(const std::vector<std::string>& env, const ChildOptions& options,
                const std::vector<std::string>& arguments)
{
    const char* valgrind = valgrindPath();
    if (valgrind == nullptr) {
        return startProgram({}, env, options, arguments);
    }
    const MemcheckLogs logs;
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
                     env, slower, arguments);
    const std::string findings = logs.findings();
    if (!findings.empty()) {
        ADD_FAILURE() << "memcheck reported:\n" << findings << r.describe();
    }
    return r;
}

std::string normalRunFault(const ChildResult& r)
{
    std::string wrongOutput = transcript::fault(r.out);
    if (!wrongOutput.empty()) {
        return wrongOutput;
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

void Fixture::SetUp()
{
    testNames.emplace();
    if (!testNames->isolationFault().empty()) {
        GTEST_SKIP() << testNames->fault();
    }
    ASSERT_EQ(testNames->fault(), "");
}

void Fixture::TearDown()
{
    testNames.reset();
}

}  // namespace program
