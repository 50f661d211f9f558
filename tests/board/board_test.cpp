// Checks the cases that the emulated Raspberry Pi Zero ran on the packaged program, one test
// per case, from the serial console log its boot wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "transcript.h"

namespace {

// What one case's block on the console holds: the run's standard output and error, the
// helper's report (one status line per process, then the times) and the names in /dev/shm.
struct CaseLog {
    std::string out;
    std::string err;
    std::vector<std::string> statuses;
    std::vector<std::string> names;
};

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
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
            result.push_back(line);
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
    for (const std::string& line : transcript::lines(withoutCarriageReturns(console))) {
        if (line.rfind("@@", 0) == 0) {
            current = nullptr;
            if (line.rfind("@@case ", 0) == 0) {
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

// CTest names the console log that the boot fixture wrote.
const char* const kConsoleVariable = "MOTION_PINGPONG_BOARD_CONSOLE";

const char* consolePath()
{
    const char* path = std::getenv(kConsoleVariable);
    return path == nullptr ? "" : path;
}

const std::string& console()
{
    static const std::string text = readFile(consolePath());
    return text;
}

enum class Output {
    wholeRun,   // a whole normal run's transcript, checked with its model
    exact,      // BoardCase::out
    firstLine,  // the first line of a run alone, either process's FORKED line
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

class Board : public testing::TestWithParam<BoardCase> {};

TEST_P(Board, CaseEndedAsExpected)
{
    const BoardCase& expected = GetParam();
    const std::string skipped = "board: skipped: ";
    const size_t at = console().find(skipped);
    if (at != std::string::npos) {
        GTEST_SKIP() << console().substr(at, console().find('\n', at) - at);
    }
    ASSERT_NE(*consolePath(), '\0') << kConsoleVariable << " names no console log";
    ASSERT_FALSE(console().empty()) << "no console log " << consolePath() << ": the board was not booted";
    const std::map<std::string, CaseLog> cases = parse(console());
    const auto found = cases.find(expected.name);
    ASSERT_NE(found, cases.end()) << "the guest wrote no whole block for " << expected.name;
    const CaseLog& got = found->second;

    switch (expected.output) {
    case Output::wholeRun:
        EXPECT_EQ(transcript::fault(got.out), "") << got.out;
        break;
    case Output::exact:
        EXPECT_EQ(got.out, expected.out);
        break;
    case Output::firstLine:
        EXPECT_TRUE(got.out == transcript::withNewline(transcript::kForkedParent) ||
                    got.out == transcript::withNewline(transcript::kForkedChild))
            << got.out;
        break;
    }
    EXPECT_EQ(got.err, expected.err);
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

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Board,
    testing::Values(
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
        BoardCase{"pipe-reader-leaves-early", Output::firstLine, "", "", {"exit [01]", "exit [01]"}, {}}),
    [](const testing::TestParamInfo<BoardCase>& row) {
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
// clang-format on

}  // namespace
