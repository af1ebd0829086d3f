#pragma once
// What the sampler needs of the plugin host: the file check at the start of
// a cycle, and the polls with the annotation merge near its end. The program
// hands the sampler the way to start its plugins.

#include <functional>
#include <memory>
#include <vector>

#include "config/config.hpp"
#include "data/plugin_status.hpp"
#include "data/snapshot.hpp"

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

// Starts the plugins of a sampler from the configured entries; called once,
// on the sampler's own thread, as the sampler starts.
using PluginStarter = std::function<std::unique_ptr<PluginStep>(std::vector<PluginConfig> configured)>;

} // namespace velto
