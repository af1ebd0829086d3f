#pragma once
// The running set of plugins for one sampler: started with it, polled and
// respawned once per cycle, rebuilt when plugins.toml changes, and shut
// down (shutdown line, a short grace, kill, reap) at reload and at its end.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "data/plugin_step.hpp"
#include "data/snapshot.hpp"
#include "platform/file_stamp.hpp"
#include "plugin/clock.hpp"
#include "plugin/process.hpp"
#include "plugin/protocol.hpp"
#include "plugin/store.hpp"

namespace velto {

// How long a dead plugin waits before its next start.
std::chrono::seconds respawn_backoff(std::uint32_t restart_count);

// What a plugin gets to exit by itself after the shutdown line.
inline constexpr std::chrono::milliseconds kShutdownGrace{200};

// The cycle's request: every process of the list in order, before any
// annotation of this cycle.
PollRequest build_poll_request(const std::vector<ProcessStats>& processes, std::uint64_t timestamp_ms);

// Applies every status's last good reply to the processes, in list order,
// so the last plugin to annotate a field wins.
void merge_plugin_annotations(const std::vector<PluginStatus>& statuses, std::vector<ProcessStats>& processes);

class PluginManager final : public PluginStep {
public:
    // `store` absent: configured plugins only, and no file to watch.
    // `command_dir`: where a bare command is looked for before the search path.
    PluginManager(std::vector<PluginConfig> configured, std::optional<PluginStorePaths> store,
                  std::optional<std::filesystem::path> command_dir, PluginClock& clock);
    // Shuts every child down and reaps it.
    ~PluginManager() override;

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    void check_plugins_file() override;
    std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>& processes) override;

    void reload_plugins();
    void poll_all_plugins(const std::vector<ProcessStats>& processes);
    std::vector<PluginStatus> plugin_statuses() const;

    const std::vector<PluginProcess>& plugins() const { return plugins_; }

private:
    std::vector<PluginConfig> plugin_list() const;
    void start_list(const std::vector<PluginConfig>& list);
    // Starts a dead plugin again once its backoff has passed; true when it tried.
    bool respawn_if_due(PluginProcess& plugin);
    // A reload pauses even with nothing running; the final shutdown need
    // not wait when no child is left.
    void shut_down_children(bool always_pause);

    std::vector<PluginConfig> configured_;
    std::optional<PluginStorePaths> store_;
    std::optional<std::filesystem::path> command_dir_;
    PluginClock& clock_;
    std::vector<PluginProcess> plugins_;
    std::optional<platform::FileStamp> seen_stamp_;
};

// Builds the plugin list (configured entries, then the managed registry's)
// and starts every enabled plugin: the programs' PluginStarter.
std::unique_ptr<PluginStep> start_plugins(std::vector<PluginConfig> configured);

} // namespace velto
