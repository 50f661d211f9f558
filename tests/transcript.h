// The transcript of a whole normal run of motion_pingpong, as the tests check it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace transcript {

constexpr const char* kLock = "/semaphore";
constexpr const char* kState = "/state";

constexpr const char* kGyro = "gyro: 2.05344 -6.99237 -6.16031";
constexpr const char* kAcc = "acc: -0.0319824 0.00811768 0.247192";
constexpr const char* kTerminate = "Parent says: TIME TO TERMINATE!";

// The child's turns in a run; the parent plays one turn fewer.
constexpr int kPings = 10;
constexpr std::size_t kTurns = 2 * kPings - 1;
// Each turn: its head line, the two reading lines, then "ping: N" or "pong".
constexpr std::size_t kTurnLines = 4;

// The process that prints a line or whose call fails.
enum class Process { Parent, Child };

// "PARENT" or "CHILD", as the destructor lines name the process.
const char* label(Process p);

// "Destructor for NAME Called by:  WHO", WHO being PARENT or CHILD.
std::string destructorLine(const char* name, const char* who);

// The lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

// Checks a whole normal run's standard output; returns what is wrong, or "" if nothing.
std::string fault(const std::string& out);

// `out` without every line written whole that the process `own` cannot have written in a
// message of its own: both workers' FORKED and turn lines and the other process's destructor
// lines. Each may fall anywhere in `own`'s output, even inside a message of more than one write.
std::string withoutOtherLines(std::string out, Process own);

}  // namespace transcript
