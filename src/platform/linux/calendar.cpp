#include "platform/calendar.hpp"

namespace velto::platform {

std::optional<std::tm> local_calendar_time(std::time_t moment)
{
    std::tm fields{};
    if (localtime_r(&moment, &fields) == nullptr) return std::nullopt;
    return fields;
}

std::optional<std::tm> utc_calendar_time(std::time_t moment)
{
    std::tm fields{};
    if (gmtime_r(&moment, &fields) == nullptr) return std::nullopt;
    return fields;
}

} // namespace velto::platform
