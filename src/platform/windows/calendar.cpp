#include "platform/calendar.hpp"

#include <time.h>

namespace velto::platform {

std::optional<std::tm> local_calendar_time(std::time_t moment)
{
    std::tm fields{};
    if (localtime_s(&fields, &moment) != 0) return std::nullopt;
    return fields;
}

std::optional<std::tm> utc_calendar_time(std::time_t moment)
{
    std::tm fields{};
    if (gmtime_s(&fields, &moment) != 0) return std::nullopt;
    return fields;
}

} // namespace velto::platform
