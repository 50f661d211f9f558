// Checks the cases that the emulated Raspberry Pi Zero ran on the packaged program, one test
// per case, from the serial console log its boot wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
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

struct BoardCase {
    const char* name;
    bool wholeRun;    // the output is a whole normal run's transcript, checked with its model
    std::string out;  // else the exact standard output
    std::string err;
    std::vector<std::string> statuses;
    std::vector<std::string> namesLeft;  // in /dev/shm after the run, as ls lists them
};

std::ostream& operator<<(std::ostream& os, const BoardCase& c)
{
    return os << c.name;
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

    if (expected.wholeRun) {
        EXPECT_EQ(transcript::fault(got.out), "") << got.out;
    } else {
        EXPECT_EQ(got.out, expected.out);
    }
    EXPECT_EQ(got.err, expected.err);
    EXPECT_EQ(got.statuses, expected.statuses) << "one status per process, in the order they ended";
    EXPECT_EQ(got.names, expected.namesLeft);
}

constexpr const char* kOpenFailed = "Error opening: \n";

// The lock was created before the state failed, so its destructor removes it.
std::string openFailedAfterLock()
{
    return kOpenFailed + transcript::destructorLine(transcript::kLock, "PARENT") + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Board,
    testing::Values(
        BoardCase{"normal-1", true, "", "", {"exit 0", "exit 0"}, {}},
        BoardCase{"normal-2", true, "", "", {"exit 0", "exit 0"}, {}},
        BoardCase{"normal-3", true, "", "", {"exit 0", "exit 0"}, {}},
        // Only the plain file that held the name is left: the run created nothing.
        BoardCase{"lock-name-held-by-a-file", false, kOpenFailed, "EEXIST", {"exit 1"}, {"sem.semaphore"}},
        // The plain file stays; the lock the run created is gone again.
        BoardCase{
            "state-name-held-by-a-file", false, openFailedAfterLock(), "EEXIST", {"exit 1"}, {"sem.state"}},
        BoardCase{"three-open-files", false, kOpenFailed, "EMFILE", {"exit 1"}, {}},
        BoardCase{"shm-not-writable", false, kOpenFailed, "EACCES", {"exit 1"}, {}}),
    // The case of a pipe reader that leaves early joins this table once the program handles
    // output that cannot be written.
    [](const testing::TestParamInfo<BoardCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
