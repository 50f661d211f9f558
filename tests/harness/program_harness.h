// Runs the real motion_pingpong for the tests: a private /dev/shm, the emulator, memcheck, a run's checks.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace program {

// A statically linked program loads no library at start, so LD_PRELOAD cannot reach it.
bool preloadReachesIt();
extern const char* const kNoPreloadSeam;

// The LD_PRELOAD entry that loads `library` into the program, behind the sanitizer runtime in a
// build where that must come first.
std::string preload(const char* library);

// A folder of its own, /tmp/PREFIX.XXXXXX, removed with everything in it; its path is "" when
// it cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }

private:
    std::string dir;
};

// The names "/semaphore" and "/state" for this process alone: /dev/shm is made private first
// (private_shm::enter), so runs in other test processes never meet these. The names are checked
// free when it is made and removed when it goes, whatever happened in between.
class PrivateNames {
public:
    PrivateNames();
    ~PrivateNames();
    PrivateNames(const PrivateNames&) = delete;
    PrivateNames& operator=(const PrivateNames&) = delete;

    // Why /dev/shm cannot be this process's own, or "" when it is: a test skips then.
    const std::string& isolationFault() const { return isolation; }
    // What keeps the program from having the names to itself, or "" if nothing.
    std::string fault() const;

private:
    std::string isolation;
    bool namesWereFree = false;
};

// True when MOTION_PINGPONG_VALGRIND names valgrind: every run is under memcheck then.
bool underMemcheck();

// Runs the program once with `env` ("NAME=value") added and the command-line `arguments`,
// through the emulator in a cross build, and under memcheck, following both processes, when
// MOTION_PINGPONG_VALGRIND names valgrind.
ChildResult run(const std::vector<std::string>& env = {}, const ChildOptions& options = {},
                const std::vector<std::string>& arguments = {});

// Checks everything a whole normal run must end with; returns what is wrong, or "" if nothing.
std::string normalRunFault(const ChildResult& r);

// A test that runs the program: in a private /dev/shm (or skipped, saying why none can be had),
// the names checked free before, and removed after, each test, whatever its outcome.
class Fixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::optional<PrivateNames> testNames;
};

}  // namespace program
