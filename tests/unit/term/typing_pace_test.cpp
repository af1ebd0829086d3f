// Keys that come closer together than a person types are a burst: where the
// console marks no paste, that is how a paste arrives, and no key of it may
// answer a question.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "term/typing_pace.hpp"

namespace velto::term {
namespace {

using namespace std::chrono_literals;

TEST(TypingPace, KeysFasterThanTypingAreABurst)
{
    struct Case {
        const char* what;
        std::vector<std::chrono::milliseconds> arrivals;
        std::vector<bool> in_burst;
    };
    const Case cases[] = {
        {"the first key", {0ms}, {false}},
        {"read together (one batch of records)", {0ms, 0ms, 0ms}, {false, true, true}},
        {"just under the gap", {0ms, 9ms}, {false, true}},
        {"at the gap: typed", {0ms, 10ms}, {false, false}},
        {"typed one by one", {0ms, 120ms, 260ms}, {false, false, false}},
        {"a burst, a pause, a typed answer", {0ms, 1ms, 2ms, 400ms}, {false, true, true, false}},
    };
    const auto start = std::chrono::steady_clock::time_point(1h);
    for (const Case& c : cases) {
        TypingPace pace;
        std::vector<bool> got;
        for (const auto at : c.arrivals) got.push_back(pace.in_burst(start + at));
        EXPECT_EQ(got, c.in_burst) << c.what;
    }
}

} // namespace
} // namespace velto::term
