#pragma once

#include <optional>
#include <string>

#include "plugin/protocol.hpp"

namespace velto {

enum class PluginState { Starting, Running, Unhealthy, Crashed };

// What a snapshot carries about one plugin.
struct PluginStatus {
    std::string name;         // configured name
    std::string display_name; // first manifest's name once known, else `name`
    std::optional<PollResponse> response; // last reply that parsed
    PluginState state = PluginState::Starting;

    bool operator==(const PluginStatus&) const = default;
};

} // namespace velto
