/*
 * Checks that duration_from_ms and duration_from_secs convert small counts exactly and clamp any
 * count too large to hold to kLongestDuration, which still gives a later time when added to the
 * steady clock's now.
 */
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "core/duration.hpp"

namespace velto {
namespace {

TEST(Duration, UnboundedCountsSaturateInsteadOfOverflowing)
{
    EXPECT_EQ(duration_from_ms(0), std::chrono::nanoseconds(0));
    EXPECT_EQ(duration_from_ms(1500), std::chrono::milliseconds(1500));
    EXPECT_EQ(duration_from_secs(60), std::chrono::seconds(60));
    const auto max = std::numeric_limits<std::uint64_t>::max();
    for (auto d : {duration_from_ms(max), duration_from_ms(max / 2), duration_from_secs(max),
                   duration_from_secs(9223372036854775807ull)}) {
        EXPECT_EQ(d, kLongestDuration);
        // Still usable as a deadline.
        EXPECT_GT(std::chrono::steady_clock::now() + d, std::chrono::steady_clock::now());
    }
}

} // namespace
} // namespace velto
