#pragma once
// One plugin as the host sees it: its configuration, its child (when one
// runs), its state and counters, and what it last said.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "core/error.hpp"
#include "data/plugin_status.hpp"
#include "platform/process.hpp"
#include "plugin/clock.hpp"
#include "plugin/line_reader.hpp"
#include "plugin/protocol.hpp"

namespace velto {

// Everything that lives and dies with one started child.
struct PluginChild {
    explicit PluginChild(platform::ChildProcess p) : process(std::move(p)) {}

    platform::ChildProcess process;
    LineReader reader;
    // The part of a request the pipe had not taken when its poll timed out;
    // sent before the next request so every line reaches the plugin whole.
    std::string unsent;
    // It wrote more than a reply line may hold without a line end: its
    // output can no longer be read line by line, and it is restarted.
    bool flooded = false;
};

struct PluginProcess {
    PluginConfig config;
    std::unique_ptr<PluginChild> child; // never set while Crashed
    PluginState state = PluginState::Starting;
    std::uint32_t consecutive_errors = 0;
    std::uint32_t restart_count = 0; // deaths and failed starts
    std::optional<std::chrono::steady_clock::time_point> died_at;
    std::optional<PluginManifest> manifest; // the first one, kept
    std::optional<PollResponse> last_response;
};

// A run of failed polls this long makes a plugin Unhealthy.
inline constexpr std::uint32_t kUnhealthyAfter = 5;

// One record per enabled entry, in order; nothing is started.
std::vector<PluginProcess> build_plugin_processes(const std::vector<PluginConfig>& configs);

// The program to start for `command`: an absolute path that exists as it
// is, else the file of that name in `plugins_dir` when it exists there,
// else `command` for the search path.
std::string resolve_plugin_program(const std::string& command, const std::optional<std::filesystem::path>& plugins_dir);

// Starts the record's child; the outcome lands in the record and the log.
void spawn_plugin(PluginProcess& plugin, const std::optional<std::filesystem::path>& plugins_dir, PluginClock& clock);

// One exchange: the request line out, one reply line back, all within the
// plugin's timeout_ms. The outcome lands in the record and the log; the
// returned status is the poll's own (ok for a record without a child).
// `cancel`, when given, is looked at while the exchange waits: once it is
// set the poll gives up within kCancelLatency, as "Plugin poll cancelled",
// without counting as a failure (the host is shutting the plugin down).
Status poll_plugin(PluginProcess& plugin, std::string_view request_line, PluginClock& clock,
                   const std::atomic<bool>* cancel = nullptr);

// How long a cancelled poll may still wait before it gives up.
inline constexpr std::chrono::milliseconds kCancelLatency{100};

// A time-out as the poll messages write it: 2000 -> "2s", 1500 -> "1.5s",
// 250 -> "250ms", 0 -> "0ns".
std::string format_timeout(std::uint64_t timeout_ms);

} // namespace velto
