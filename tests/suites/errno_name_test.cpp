// Tests of the errno names a failed semaphore call prints, in process, for every row of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

#include "ErrnoName.h"
#include "case_name.h"

namespace {

struct ErrnoRow {
    const char* name;  // names the case in test names and messages
    int err;
    const char* printed;
};

class ErrnoNames : public testing::TestWithParam<ErrnoRow> {};

TEST_P(ErrnoNames, AreTheFixedShortNames)
{
    const ErrnoRow& row = GetParam();
    EXPECT_STREQ(errno_name::of(row.err), row.printed) << row.name << ", errno " << row.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoNames,
    testing::Values(ErrnoRow{"ENOENT", ENOENT, "ENOENT"}, ErrnoRow{"ENOMEM", ENOMEM, "ENOMEM"},
                    ErrnoRow{"EACCES", EACCES, "EACCES"}, ErrnoRow{"EEXIST", EEXIST, "EEXIST"},
                    ErrnoRow{"EINVAL", EINVAL, "EINVAL"}, ErrnoRow{"EMFILE", EMFILE, "EMFILE"},
                    ErrnoRow{"ENAMETOOLONG", ENAMETOOLONG, "TOOLNG"},
                    ErrnoRow{"EOVERFLOW", EOVERFLOW, "EOVERFLOW"},
                    // Outside the table, next to some of its values among them.
                    ErrnoRow{"EINTR", EINTR, "UNKNWN"}, ErrnoRow{"EPERM", EPERM, "UNKNWN"},
                    ErrnoRow{"ENFILE", ENFILE, "UNKNWN"}, ErrnoRow{"EAGAIN", EAGAIN, "UNKNWN"},
                    ErrnoRow{"zero", 0, "UNKNWN"}, ErrnoRow{"negative", -1, "UNKNWN"},
                    ErrnoRow{"largest", INT_MAX, "UNKNWN"}),
    case_name::CaseName());

// The whole table: every errno the kernel can give, and more, reads its name if the table has
// one and "UNKNWN" otherwise, so a name added for one more errno shows as well as one lost.
TEST(ErrnoSweep, NamesOnlyTheTablesErrnos)
{
    struct Named {
        int err;
        const char* printed;
    };
    const Named table[] = {{ENOENT, "ENOENT"},       {ENOMEM, "ENOMEM"},      {EACCES, "EACCES"},
                           {EEXIST, "EEXIST"},       {EINVAL, "EINVAL"},      {EMFILE, "EMFILE"},
                           {ENAMETOOLONG, "TOOLNG"}, {EOVERFLOW, "EOVERFLOW"}};
    // Linux's errnos end below 4096, the range its system calls return errors in.
    for (int err = -1; err < 4096; ++err) {
        const auto* row =
            std::find_if(std::begin(table), std::end(table), [err](const Named& n) { return n.err == err; });
        const char* expected = row == std::end(table) ? "UNKNWN" : row->printed;
        EXPECT_STREQ(errno_name::of(err), expected) << "errno " << err << " (" << std::strerror(err) << ")";
    }
}

}  // namespace
