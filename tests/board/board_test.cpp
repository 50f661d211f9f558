// Checks the cases that the emulated Raspberry Pi Zero ran on the packaged program, one test
// per kernel and case, from the serial console log each kernel's boot wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <iostream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "transcript.h"

namespace {

// What one case's block on the console holds: the run's standard output and error, the
// helper's report (one status line per process, then the times), the names in /dev/shm, the
// lines /init noted about a kill, and the bound in seconds if /init had to kill the case.
struct CaseLog {
    std::string out;
    std::string err;
    std::vector<std::string> statuses;
    std::vector<std::string> names;
    std::vector<std::string> notes;
    std::string overdue;
};

std::string readFile(const char* path)
{
    const std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The console turns every newline into "\r\n"; the programs themselves print no '\r'.
std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> result;
    for (std::string& line : transcript::lines(text)) {
        if (!line.empty()) {
            result.push_back(std::move(line));
        }
    }
    return result;
}

// Every whole case block of the console log, by name. In a block each section is a marker
// line, the file as it was, and one newline more, so the lines up to the next marker, joined
// with newlines, are the file itself.
std::map<std::string, CaseLog> parse(const std::string& console)
{
    std::map<std::string, CaseLog> cases;
    std::string name;
    std::map<std::string, std::string> sections;
    std::string* current = nullptr;
    bool first = true;
    // "@@overdue NAME SECONDS", just before the block of a case that /init killed.
    std::map<std::string, std::string> overdue;
    for (const std::string& line : transcript::lines(withoutCarriageReturns(console))) {
        if (line.rfind("@@", 0) == 0) {
            current = nullptr;
            if (line.rfind("@@overdue ", 0) == 0) {
                const std::string rest = line.substr(10);
                overdue[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
            } else if (line.rfind("@@case ", 0) == 0) {
                name = line.substr(7);
                sections.clear();
            } else if (line == "@@end" && !name.empty()) {
                CaseLog log;
                log.out = sections["out"];
                log.err = sections["err"];
                for (const std::string& status : nonEmptyLines(sections["report"])) {
                    if (status.rfind("time ", 0) != 0) {
                        log.statuses.push_back(status);
                    }
                }
                log.names = nonEmptyLines(sections["names"]);
                log.notes = nonEmptyLines(sections["note"]);
                log.overdue = overdue[name];
                cases[name] = log;
                name.clear();
            } else if (!name.empty()) {
                current = &sections[line.substr(2)];
                first = true;
            }
        } else if (current != nullptr) {
            *current += (first ? "" : "\n") + line;
            first = false;
        }
    }
    return cases;
}

// CTest names the folder of the console logs that the boot fixtures wrote, console-KERNEL.log.
const char* const kBoardDirVariable = "MOTION_PINGPONG_BOARD_DIR";
// The list of cases that /init runs, tests/board/cases, named by tests/board/CMakeLists.txt;
// "" where the file is compiled without it, for analysis alone.
#ifndef MOTION_PINGPONG_BOARD_CASES
#define MOTION_PINGPONG_BOARD_CASES ""
#endif
const char* const kCasesFile = MOTION_PINGPONG_BOARD_CASES;

// The kernels the boards run: Debian 12's (6.1, CFS) and Debian 13's (6.12, EEVDF).
const char* const kKernels[] = {"6.1", "6.12"};

// A boot's name in the cases' names: what it boots, as its boot test is named.
std::string bootName(const std::string& kernel)
{
    return (kernel == "6.1" ? "debian12_linux" : "debian13_linux") + kernel;
}

// The kernel release the guest's /init saw, from its "@@board up RELEASE" line.
std::string bootedRelease(const std::string& text)
{
    const std::string marker = "@@board up ";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        return "unknown";
    }
    const std::size_t start = at + marker.size();
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

std::string consolePath(const std::string& kernel)
{
    return variable(kBoardDirVariable) + "/console-" + kernel + ".log";
}

const std::string& console(const std::string& kernel)
{
    static std::map<std::string, std::string> texts;
    const auto found = texts.find(kernel);
    if (found != texts.end()) {
        return found->second;
    }
    return texts[kernel] = readFile(consolePath(kernel).c_str());
}

// The line of a boot that was skipped, or "".
std::string skipLine(const std::string& text)
{
    const std::string skipped = "board: skipped: ";
    const size_t at = text.find(skipped);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

// The names of the cases file, in its order: the first field of each line that is neither
// empty nor a comment.
std::vector<std::string> caseNames(const std::string& text)
{
    std::vector<std::string> names;
    for (const std::string& line : transcript::lines(text)) {
        if (!line.empty() && line[0] != '#') {
            names.push_back(line.substr(0, line.find('|')));
        }
    }
    return names;
}

enum class Output {
    wholeRun,   // a whole normal run's transcript, checked with its model
    exact,      // BoardCase::out
    firstLine,  // the first line of a run alone, either process's FORKED line
    kilobyte,   // a run's first 1024 bytes, where a file-size limit cut it
    // The child killed with SIGKILL in BoardCase::turn: either blocked writing that turn's
    // "acc" line (holding the lock), or waiting while the parent was blocked writing that
    // turn's "pong". The normal transcript up to there, then the parent's destructor lines.
    childKilledInTurn,
    childKilledWhileParentPlays,
};

struct BoardCase {
    const char* name;
    Output output;
    std::string out;
    std::string err;
    // One pattern per process, in the order they ended: an exit that a race can make one of
    // two codes is "exit [01]".
    std::vector<std::string> statuses;
    std::vector<std::string> namesLeft;  // in /dev/shm after the run, as ls lists them
    int turn = 0;                        // the turn of a kill
    bool errIsPattern = false;           // err is a regular expression
};

std::ostream& operator<<(std::ostream& os, const BoardCase& c)
{
    return os << c.name;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string all;
    for (const std::string& item : items) {
        all += (all.empty() ? "" : ", ") + item;
    }
    return "{" + all + "}";
}

bool statusesMatch(const std::vector<std::string>& got, const std::vector<std::string>& patterns)
{
    if (got.size() != patterns.size()) {
        return false;
    }
    for (size_t n = 0; n < got.size(); ++n) {
        if (!std::regex_match(got[n], std::regex(patterns[n]))) {
            return false;
        }
    }
    return true;
}

// Standard output without its FORKED lines, or "" unless each is there once, a whole line:
// where each process prints its own among the first turns is up to the scheduler.
std::string withoutForkedLines(std::string out)
{
    for (const char* line : {transcript::kForkedParent, transcript::kForkedChild}) {
        const std::string whole = transcript::withNewline(line);
        std::size_t at = out.find(whole);
        while (at != std::string::npos && at != 0 && out[at - 1] != '\n') {
            at = out.find(whole, at + 1);
        }
        if (at == std::string::npos) {
            return "";
        }
        out.erase(at, whole.size());
    }
    return out;
}

std::string turnText(transcript::Process p, int n)
{
    return transcript::withNewline(transcript::turnHead(p)) + transcript::withNewline(transcript::kGyro) +
           transcript::withNewline(transcript::kAcc) +
           (p == transcript::Process::Child ? transcript::pingLine(n) + "\n"
                                            : transcript::withNewline(transcript::kPong));
}

// What a run whose child was killed in turn `turn` prints, but its FORKED lines: the normal
// transcript up to the line that blocked, the rest of that turn once the parent was the one
// blocked, then the parent's exit-time destructor lines.
std::string killedRunOut(Output how, int turn)
{
    using transcript::Process;
    std::string out;
    for (int n = 1; n < turn; ++n) {
        out += turnText(Process::Child, n) + turnText(Process::Parent, n);
    }
    if (how == Output::childKilledInTurn) {
        out += transcript::withNewline(transcript::kChildHead) + transcript::withNewline(transcript::kGyro);
    } else {
        out += turnText(Process::Child, turn) + turnText(Process::Parent, turn);
    }
    return out + transcript::destructorLine(transcript::kState, "PARENT") + "\n" +
           transcript::destructorLine(transcript::kLock, "PARENT") + "\n";
}

// The first line /init notes about a kill: which process it saw blocked writing.
std::string killNote(Output how)
{
    return std::string("killed the child while the ") +
           (how == Output::childKilledInTurn ? "child" : "parent") + " was blocked writing its turn";
}

// The parent's one line on standard error once it finds its child killed.
const char* const kChildKilled =
    "motion_pingpong: child process [0-9]+ ended before the run was over: killed by signal 9 \\(Killed\\)\n";

BoardCase killedChild(const char* name, Output how, int turn)
{
    BoardCase c{name, how, "", kChildKilled, {"exit 1", "signal 9"}, {}};
    c.turn = turn;
    c.errIsPattern = true;
    return c;
}

class Board : public testing::TestWithParam<std::tuple<const char*, BoardCase>> {};

TEST_P(Board, CaseEndedAsExpected)
{
    const std::string kernel = std::get<0>(GetParam());
    const BoardCase& expected = std::get<1>(GetParam());
    ASSERT_FALSE(variable(kBoardDirVariable).empty())
        << kBoardDirVariable << " names no folder of console logs";
    const std::string& text = console(kernel);
    const std::string skipped = skipLine(text);
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
    ASSERT_FALSE(text.empty()) << "no console log " << consolePath(kernel) << ": the board was not booted";
    std::cout << "booted Linux " << bootedRelease(text) << " (" << bootName(kernel) << ")\n";
    const std::map<std::string, CaseLog> cases = parse(text);
    const auto found = cases.find(expected.name);
    ASSERT_NE(found, cases.end()) << "the guest wrote no whole block for " << expected.name << " under "
                                  << kernel;
    const CaseLog& got = found->second;
    ASSERT_EQ(got.overdue, "") << "the case " << expected.name << " did not end within its bound of "
                               << got.overdue << " s: /init killed it with all it started";
    for (const std::string& note : got.notes) {
        std::cout << expected.name << ": " << note << "\n";
    }

    switch (expected.output) {
    case Output::wholeRun:
        EXPECT_EQ(transcript::fault(got.out), "") << got.out;
        break;
    case Output::exact:
        EXPECT_EQ(got.out, expected.out);
        break;
    case Output::kilobyte:
        EXPECT_EQ(got.out.size(), 1024U) << got.out;
        break;
    case Output::firstLine:
        EXPECT_TRUE(got.out == transcript::withNewline(transcript::kForkedParent) ||
                    got.out == transcript::withNewline(transcript::kForkedChild))
            << got.out;
        break;
    case Output::childKilledInTurn:
    case Output::childKilledWhileParentPlays:
        EXPECT_EQ(withoutForkedLines(got.out), killedRunOut(expected.output, expected.turn)) << got.out;
        ASSERT_FALSE(got.notes.empty()) << "/init noted no kill";
        EXPECT_EQ(got.notes[0], killNote(expected.output));
        break;
    }
    if (expected.errIsPattern) {
        EXPECT_TRUE(std::regex_match(got.err, std::regex(expected.err)))
            << got.err << "does not match " << expected.err;
    } else {
        EXPECT_EQ(got.err, expected.err);
    }
    EXPECT_TRUE(statusesMatch(got.statuses, expected.statuses))
        << "statuses " << joined(got.statuses) << ", expected " << joined(expected.statuses)
        << ": one per process, in the order they ended";
    EXPECT_EQ(got.names, expected.namesLeft);
}

std::string openFailed()
{
    return transcript::withNewline(transcript::kOpenFailed);
}

// The lock was created before the state failed, so its destructor removes it.
std::string openFailedAfterLock()
{
    return openFailed() + transcript::destructorLine(transcript::kLock, "PARENT") + "\n";
}

std::string fileTooLarge()
{
    return std::string(transcript::kWriteFailed) + "File too large\n";
}

// What each case of the cases file must end with.
const std::vector<BoardCase>& boardCases()
{
    // clang-format off
    static const std::vector<BoardCase> cases = {
        BoardCase{"normal-1", Output::wholeRun, "", "", {"exit 0", "exit 0"}, {}},
        BoardCase{"normal-2", Output::wholeRun, "", "", {"exit 0", "exit 0"}, {}},
        BoardCase{"normal-3", Output::wholeRun, "", "", {"exit 0", "exit 0"}, {}},
        // Only the plain file that held the name is left: the run created nothing.
        BoardCase{"lock-name-held-by-a-file", Output::exact, openFailed(), "EEXIST", {"exit 1"},
                  {"sem.semaphore"}},
        // The plain file stays; the lock the run created is gone again.
        BoardCase{"state-name-held-by-a-file", Output::exact, openFailedAfterLock(), "EEXIST", {"exit 1"},
                  {"sem.state"}},
        BoardCase{"three-open-files", Output::exact, openFailed(), "EMFILE", {"exit 1"}, {}},
        BoardCase{"shm-not-writable", Output::exact, openFailed(), "EACCES", {"exit 1"}, {}},
        // head leaves after one line: both processes play on to the end, silent on EPIPE, and
        // each exits 1 if a write of its own failed, 0 if everything was in the pipe by then.
        BoardCase{"pipe-reader-leaves-early", Output::firstLine, "", "", {"exit [01]", "exit [01]"}, {}},
        // A refused write is a failed write: no SIGXFSZ, both play on, say so once and end with 1.
        BoardCase{"file-size-limit-1k", Output::kilobyte, "", fileTooLarge() + fileTooLarge(), {"exit 1", "exit 1"}, {}},
        // Every run whose child is killed ends: the parent says so, ends with 1 and removes both
        // names; the child, which it does not wait for, is reaped by the helper after it.
        killedChild("child-killed-in-turn-1", Output::childKilledInTurn, 1),
        killedChild("child-killed-in-turn-5", Output::childKilledInTurn, 5),
        killedChild("child-killed-in-turn-9", Output::childKilledInTurn, 9),
        killedChild("child-killed-while-the-parent-plays-turn-5", Output::childKilledWhileParentPlays, 5)};
    // clang-format on
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, Board,
                         testing::Combine(testing::ValuesIn(kKernels), testing::ValuesIn(boardCases())),
                         [](const testing::TestParamInfo<std::tuple<const char*, BoardCase>>& row) {
                             std::string name =
                                 bootName(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The cases file that /init runs and the table above name the same cases, and no boot ran a
// case that the table does not check.
TEST(BoardCases, EveryCaseThatRunsIsChecked)
{
    const std::string path = kCasesFile;
    const std::vector<std::string> listed = caseNames(readFile(path.c_str()));
    ASSERT_FALSE(listed.empty()) << "no case in " << path;
    std::set<std::string> checked;
    for (const BoardCase& c : boardCases()) {
        checked.insert(c.name);
    }
    const std::set<std::string> run(listed.begin(), listed.end());
    for (const std::string& name : run) {
        EXPECT_EQ(checked.count(name), 1U) << path << " runs " << name << ", which nothing checks";
    }
    for (const std::string& name : checked) {
        EXPECT_EQ(run.count(name), 1U) << "a check for " << name << ", which " << path << " does not run";
    }
    EXPECT_EQ(listed.size(), run.size()) << path << " names a case twice";
    for (const char* kernel : kKernels) {
        for (const auto& block : parse(console(kernel))) {
            EXPECT_EQ(checked.count(block.first), 1U)
                << "the boot under " << kernel << " ran " << block.first << ", which nothing checks";
        }
    }
}

}  // namespace
