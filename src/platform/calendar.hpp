#pragma once
// A moment as calendar fields, thread-safe on every system.

#include <ctime>
#include <optional>

namespace velto::platform {

// In the local time zone; nothing when the moment cannot be converted.
std::optional<std::tm> local_calendar_time(std::time_t moment);

// In UTC; nothing when the moment cannot be converted.
std::optional<std::tm> utc_calendar_time(std::time_t moment);

} // namespace velto::platform
