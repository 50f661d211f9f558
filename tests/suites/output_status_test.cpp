// Tests of the status a failed standard output gives a run, in process: the status and the line
// on standard error for each errno the first failed write may leave.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>

#include "OutputStatus.h"
#include "transcript.h"

namespace {

struct OutputCase {
    const char* name;
    bool fails;  // whether the watched stream fails
    int err;     // errno after the failed write
    int status;
    std::string line;  // what is told on standard error
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string told(int err)
{
    return std::string(transcript::kWriteFailed) + std::strerror(err) + "\n";
}

class OutputStatuses : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputStatuses, TellTheFirstFailedWrite)
{
    const OutputCase& c = GetParam();
    std::ostringstream out;
    OutputStatus status(out);
    status.noteOutput();
    if (c.fails) {
        out.setstate(std::ios::badbit);
        errno = c.err;
        status.noteOutput();
        // Later looks, with errno changed by calls in between, keep the failed write's errno.
        errno = EINTR;
        status.noteOutput();
    }
    std::ostringstream err;
    EXPECT_EQ(status.runStatus(err), c.status) << c.name;
    EXPECT_EQ(err.str(), c.line) << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputStatuses,
    testing::Values(
        OutputCase{"no_failed_write", false, 0, 0, ""},
        // A reader that went away: the run ends with 1, quietly.
        OutputCase{"reader_gone", true, EPIPE, 1, ""},
        OutputCase{"full_device", true, ENOSPC, 1, told(ENOSPC)},
        OutputCase{"closed", true, EBADF, 1, told(EBADF)},
        OutputCase{"file_size_limit", true, EFBIG, 1, told(EFBIG)},
        OutputCase{"io_error", true, EIO, 1, told(EIO)},
        // A stream that failed without a failed call says no reason.
        OutputCase{"no_errno", true, 0, 1, "motion_pingpong: cannot write standard output\n"}),
    [](const testing::TestParamInfo<OutputCase>& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
