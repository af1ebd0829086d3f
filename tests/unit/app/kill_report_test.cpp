#include <gtest/gtest.h>

#include <vector>

#include "app/kill_report.hpp"

namespace velto {
namespace {

TEST(KillListFailedText, NamesTheFirstFailuresAndCountsTheRest)
{
    const KillListFailure a{11, "cc1plus", "Access denied or process not found: Operation not permitted (1)"};
    const KillListFailure b{12, "", "Process had already ended: no process 12 in the latest sample"};
    const KillListFailure c{13, "ld", "TerminateProcess failed: why"};
    const KillListFailure d{14, "as", "why"};
    const struct {
        std::size_t total;
        std::vector<KillListFailure> failures;
        const char* text;
    } cases[] = {
        {3,
         {a},
         "Killed 2/3 (1 failed): cc1plus (PID 11): Access denied or process not found: Operation not "
         "permitted (1)"},
        {2, {b}, "Killed 1/2 (1 failed): PID 12: Process had already ended: no process 12 in the latest sample"},
        {3,
         {a, c, d},
         "Killed 0/3 (3 failed): cc1plus (PID 11): Access denied or process not found: Operation not permitted (1); "
         "ld (PID 13): TerminateProcess failed: why; as (PID 14): why"},
        {11,
         {d, c, d, c, d},
         "Killed 6/11 (5 failed): as (PID 14): why; ld (PID 13): TerminateProcess failed: why; "
         "as (PID 14): why; and 2 more"},
    };
    for (const auto& k : cases) {
        KillListFailures collected;
        for (const KillListFailure& f : k.failures) collected.add(f.pid, f.name, f.cause);
        EXPECT_EQ(collected.count(), k.failures.size());
        EXPECT_EQ(collected.text(k.total), k.text);
    }
}

} // namespace
} // namespace velto
