#include "shared/app_state.hpp"

#include <algorithm>

#include "platform/host.hpp"

namespace velto::gui {

Snapshot initial_snapshot()
{
    Snapshot snapshot;
    snapshot.hostname = platform::host_name().value_or("");
    return snapshot;
}

std::uint64_t sampling_interval_ms(const Config& config)
{
    constexpr std::uint64_t kLowestIntervalMs = 1000;
    return std::max(config.general.refresh_ms, kLowestIntervalMs);
}

} // namespace velto::gui
