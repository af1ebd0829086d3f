// velto-sample's numbers: a count or an interval that is negative, not a
// number or beyond 64 bits is refused with the usage error, never wrapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace velto {
namespace {

// A refused number must not reach the sampler: stdout stays empty and the exit code is non-zero.
TEST(SampleArguments, NumbersThatDoNotFitAreRefusedNotWrapped)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A sign, a decimal point and an empty string are each "not a whole number". 2^64 and anything
    // larger is "out of range". `--cycles 0` is given with `--interval-ms` so that only the
    // interval can be refused.
    const Case cases[] = {
        {{"--cycles", "-1"}, "--cycles: not a whole number of 0 or more: -1"},
        {{"--interval-ms", "-1", "--cycles", "0"}, "--interval-ms: not a whole number of 0 or more: -1"},
        {{"--cycles", "99999999999999999999"},
         "--cycles: out of range (at most 18446744073709551615): 99999999999999999999"},
        {{"--interval-ms", "18446744073709551616", "--cycles", "0"},
         "--interval-ms: out of range (at most 18446744073709551615): 18446744073709551616"},
        {{"--cycles", "+2"}, "--cycles: not a whole number of 0 or more: +2"},
        {{"--cycles", "2.0"}, "--cycles: not a whole number of 0 or more: 2.0"},
        {{"--cycles", ""}, "--cycles: not a whole number of 0 or more: "},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = test::run_program(test::bin_path("velto-sample"), c.args);
        EXPECT_NE(run.exit_code, 0) << c.message;
        EXPECT_TRUE(run.out.empty()) << c.message << "\n" << run.out.substr(0, 200);
        // Only the first line of stderr is compared.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    }
    // 18446744073709551615 is UINT64_MAX, the largest value accepted. With 0 cycles the run ends
    // without sampling.
    const test::ProgramRun largest =
        test::run_program(test::bin_path("velto-sample"), {"--interval-ms", "18446744073709551615", "--cycles", "0"});
    EXPECT_EQ(largest.exit_code, 0) << largest.err;
}

} // namespace
} // namespace velto
