#pragma once
// Durations from unbounded 64-bit counts (configuration values such as
// refresh_ms or timeout_ms). They saturate at a century instead of
// overflowing when converted to the clocks' nanosecond ticks or added to now().

#include <chrono>
#include <cstdint>

namespace velto {

inline constexpr std::chrono::nanoseconds kLongestDuration = std::chrono::hours(24 * 365 * 100);

inline std::chrono::nanoseconds duration_from_ms(std::uint64_t ms)
{
    constexpr auto limit =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kLongestDuration).count());
    return ms >= limit ? kLongestDuration : std::chrono::nanoseconds(std::chrono::milliseconds(ms));
}

inline std::chrono::nanoseconds duration_from_secs(std::uint64_t secs)
{
    constexpr auto limit =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(kLongestDuration).count());
    return secs >= limit ? kLongestDuration : std::chrono::nanoseconds(std::chrono::seconds(secs));
}

} // namespace velto
