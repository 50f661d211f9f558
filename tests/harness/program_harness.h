// Runs the real motion_pingpong for the tests: the names lock, the emulator, memcheck, the checks of a run.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "names_lock.h"

namespace program {

// A statically linked program loads no library at start, so LD_PRELOAD cannot reach it.
bool preloadReachesIt();
extern const char* const kNoPreloadSeam;

// The LD_PRELOAD entry that loads `library` into the program, behind the sanitizer runtime in a
// build where that must come first.
std::string preload(const char* library);

// Holds the names lock (names_lock::kFile) for its life, so that test runs from other build
// folders on this machine wait instead of sharing the machine-wide names. The names are checked
// free when it is taken and removed when it is released, whatever happened in between.
class NamesHeld {
public:
    NamesHeld();
    ~NamesHeld();
    NamesHeld(const NamesHeld&) = delete;
    NamesHeld& operator=(const NamesHeld&) = delete;

    // What keeps the program from having the names to itself, or "" if nothing.
    std::string fault() const;

private:
    names_lock::Lock lock;
    bool namesWereFree = false;
};

// What a test says when it finds a name left over: how to see that no copy runs, and the
// command that clears the names then.
extern const char* const kNamesLeftOver;

// True when MOTION_PINGPONG_VALGRIND names valgrind: every run is under memcheck then.
bool underMemcheck();

// Runs the program once with `env` ("NAME=value") added and the command-line `arguments`,
// through the emulator in a cross build, and under memcheck, following both processes, when
// MOTION_PINGPONG_VALGRIND names valgrind.
ChildResult run(const std::vector<std::string>& env = {}, const ChildOptions& options = {},
                const std::vector<std::string>& arguments = {});

// Checks everything a whole normal run must end with; returns what is wrong, or "" if nothing.
std::string normalRunFault(const ChildResult& r);

// A test that runs the program: the names lock is held and the names are checked free before,
// and removed after, each test, whatever its outcome.
class Fixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::optional<NamesHeld> names;
};

}  // namespace program
