// The table-driven suites' one printer and one test-name generator: a case is shown in GoogleTest's
// messages, and its test named, by its `name` member.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

// The printer is an operator<< rather than a PrintTo template, which would tie with GoogleTest's
// own generic PrintTo. GoogleTest finds it by argument-dependent lookup only, so it is defined in
// the unnamed namespace, the one the suite that includes this file declares its cases in.
namespace {  // NOLINT(cert-dcl59-cpp): deliberately the including suite's own unnamed namespace

template <typename Case, typename = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

}  // namespace

namespace case_name {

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
