#pragma once
// The running set of plugins for one sampler: started with it, polled and
// respawned once per cycle, rebuilt when plugins.toml changes, and shut
// down (shutdown line, a short grace, kill, reap) at reload and at its end.
// Its polls wait for the plugins' replies: the programs run it on a thread
// of its own (plugin/host.hpp), never on the sampler's.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// What the host thread hears of a poll pass: before each plugin's poll (or
// respawn) and after it. `before` returning false ends the pass there.
struct PollPassObserver {
    std::function<bool(std::size_t index)> before;
    std::function<void(std::size_t index)> after;
};

class PluginManager final : public PluginStep {
public:
    enum class Start { Now, Later };

    // `store` absent: configured plugins only, and no file to watch.
    // `command_dir`: where a bare command is looked for before the search path.
    // Start::Later builds the list and starts nothing until start_all().
    PluginManager(std::vector<PluginConfig> configured, std::optional<PluginStorePaths> store,
                  std::optional<std::filesystem::path> command_dir, PluginClock& clock, Start start = Start::Now);
    // Shuts every child down and reaps it.
    ~PluginManager() override;

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    void check_plugins_file() override;
    // The same; true when it reloaded.
    bool reload_if_changed();
    std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>& processes) override;

    // Starts every plugin of a list built with Start::Later.
    void start_all();
    // Whether plugins.toml changed since it was last read (reload_if_changed
    // reloads then).
    bool plugins_file_changed() const;
    void reload_plugins();
    void poll_all_plugins(const std::vector<ProcessStats>& processes);
    // The same from the processes of a request; `cancel` is handed to each
    // poll (see poll_plugin).
    void poll_all_plugins(std::vector<PollProcess> processes, const PollPassObserver& observer,
                          const std::atomic<bool>* cancel);
    std::vector<PluginStatus> plugin_statuses() const;
    PluginStatus plugin_status(std::size_t index) const;

    // One plugin's part of a pass, which touches that plugin's record alone,
    // so each plugin can be polled on a thread of its own: whether it has a
    // turn (a dead one only once its backoff has passed), and the turn: the
    // respawn of a dead one, then the poll with the line `request` gives.
    bool turn_due(std::size_t index);
    void take_turn(std::size_t index, const std::function<const std::string&()>& request,
                   const std::atomic<bool>* cancel);
    // A pass's request line over `processes`, stamped now.
    std::string encode_request(std::vector<PollProcess> processes);

    const std::vector<PluginProcess>& plugins() const { return plugins_; }

private:
    std::vector<PluginConfig> plugin_list() const;
    void start_list(const std::vector<PluginConfig>& list);
    // A dead plugin's backoff has passed.
    bool respawn_due(const PluginProcess& plugin);
    void respawn(PluginProcess& plugin);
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
// and starts every enabled plugin on a thread of their own (PluginHost):
// the programs' PluginStarter.
std::unique_ptr<PluginStep> start_plugins(std::vector<PluginConfig> configured);

} // namespace velto
