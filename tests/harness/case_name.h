// The table-driven suites' one printer and one test-name generator: a case is shown in GoogleTest's
// messages, and its test named, by its `name` member.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace case_name {

// An operator<< rather than a PrintTo template, which would tie with GoogleTest's own generic
// PrintTo. GoogleTest finds it by argument-dependent lookup only: a suite brings it into its
// cases' namespace with `using case_name::operator<<;`.
template <typename Case, typename = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: a test is named after its case's `name`, or after the case itself
// where the case is a bare name.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        if constexpr (std::is_convertible_v<const Case&, std::string>) {
            return std::string(row.param);
        } else {
            return std::string(row.param.name);
        }
    }
};

}  // namespace case_name
