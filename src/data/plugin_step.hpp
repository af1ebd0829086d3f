#pragma once
// What the sampler needs of the plugin host: the file check at the start of
// a cycle, and the polls with the annotation merge near its end.

#include <memory>
#include <vector>

#include "config/config.hpp"
#include "data/snapshot.hpp"
#include "plugin/status.hpp"

namespace velto {

class PluginStep {
public:
    virtual ~PluginStep() = default;
    // Reloads every plugin when plugins.toml changed since the last look.
    virtual void check_plugins_file() = 0;
    // Polls every plugin with the classified process list, merges the
    // annotations of every plugin's last good reply into it, and returns the
    // statuses in list order.
    virtual std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>& processes) = 0;
};

// Builds the plugin list (configured entries, then the managed registry's)
// and starts every enabled plugin.
std::unique_ptr<PluginStep> start_plugins(std::vector<PluginConfig> configured);

} // namespace velto
