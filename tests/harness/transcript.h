// The transcript of motion_pingpong as the tests check it: the one place that spells out what it prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace transcript {

constexpr const char* kLock = "/semaphore";
constexpr const char* kState = "/state";

// The process that prints a line or whose call fails.
enum class Process { Parent, Child };

// The lines of a normal run, without their newlines.
constexpr const char* kForkedParent = "FORKED  PARENT";
constexpr const char* kForkedChild = "FORKED  CHILD";
constexpr const char* kChildHead = "Child says:";
constexpr const char* kParentHead = "Parent says:";
constexpr const char* kGyro = "gyro: 2.05344 -6.99237 -6.16031";
constexpr const char* kAcc = "acc: -0.0319824 0.00811768 0.247192";
constexpr const char* kPong = "pong";
constexpr const char* kTerminate = "Parent says: TIME TO TERMINATE!";

// What a failed call prints on standard output, the errno name following on standard error.
constexpr const char* kOpenFailed = "Error opening: ";
constexpr const char* kIncrementFailed = "Error INCREMENTING: ";
constexpr const char* kDecrementFailed = "Error DECREMENTING: ";
constexpr const char* kGetValueFailed = "Error getting value: ";
constexpr const char* kCloseFailed = "Error closing: ";
constexpr const char* kUnlinkFailed = "Error unlinking: ";
// The start of the one line on standard error when standard output cannot be written.
constexpr const char* kWriteFailed = "motion_pingpong: cannot write standard output: ";

// The child's turns in a run; the parent plays one turn fewer.
constexpr int kPings = 10;
constexpr std::size_t kTurns = 2 * kPings - 1;
// Each turn: its head line, the two reading lines, then "ping: N" or "pong".
constexpr std::size_t kTurnLines = 4;

// "PARENT" or "CHILD", as the destructor lines name the process.
const char* label(Process p);

// The process's FORKED line and turn head.
const char* forkedLine(Process p);
const char* turnHead(Process p);

// "ping: N", the last line of the child's Nth turn.
std::string pingLine(int n);

// `text` as a whole line of standard output. A failed call's line is its message and the
// newline, the errno name going to standard error in between.
std::string withNewline(const char* text);

// "Destructor for NAME Called by: ", what a destructor prints before it closes the name.
std::string destructorHead(const char* name);

// "Destructor for NAME Called by:  WHO", WHO being PARENT or CHILD.
std::string destructorLine(const char* name, const char* who);

// The lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

// The lines, each with its newline, that process `p` writes in a normal run, in its order.
std::vector<std::string> ownLines(Process p);

// The bytes of standard output before the last line of turn `turn` (2 to kTurns, the even ones
// the parent's): both FORKED lines, which come before the parent's first turn, and the turn
// blocks before it, which never mix.
std::size_t bytesBeforeTail(std::size_t turn);

// Checks a whole normal run's standard output; returns what is wrong, or "" if nothing.
std::string fault(const std::string& out);

// `out` without every line written whole that the process `own` cannot have written in a
// message of its own: both workers' FORKED and turn lines and the other process's destructor
// lines. Each may fall anywhere in `own`'s output, even inside a message of more than one write.
std::string withoutOtherLines(std::string out, Process own);

}  // namespace transcript
