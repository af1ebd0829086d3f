#pragma once
// The sampler: one Snapshot of the machine per cycle, sent on a channel.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "config/config.hpp"
#include "core/channel.hpp"
#include "data/plugin_step.hpp"
#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

// Ends a running sampler from another thread: the sampler sees the request
// before each cycle and wakes from its sleep for it, shuts its plugins down
// (the shutdown line, a short grace, then each one's process group killed)
// and returns.
class SamplerStop {
public:
    void request();
    // Waits up to `limit` for the sampler to have returned; true when it has.
    bool wait_stopped(std::chrono::milliseconds limit);
    // How many sleeps between cycles the sampler has begun; each begins once
    // the interval it lasts has been read.
    int sleeps_begun();

    // The sampler's side.
    bool requested();
    // Sleeps for `duration`, or less when a stop is requested; false then.
    bool sleep_for(std::chrono::nanoseconds duration);
    void mark_stopped();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool stopped_ = false;
    int sleeps_begun_ = 0;
};

// What a program's end waits for its sampler: the plugins' grace and then
// some, but not a whole poll of a plugin that stopped answering.
inline constexpr std::chrono::milliseconds kSamplerStopWait{1000};

// A program's end: asks the sampler to stop and waits up to `limit` for the
// orderly shutdown of its plugins; then every child process group still
// there is killed, and every child started afterwards as it starts, so no
// plugin outlives the program even when a poll held the sampler up.
void end_sampler_and_plugins(SamplerStop& stop, std::chrono::milliseconds limit = kSamplerStopWait);

struct SamplerSettings {
    AiConfig ai;
    LhmConfig lhm;
    CategoriesConfig categories;
    std::vector<PluginConfig> plugins;
};

// The sampler's part of a configuration.
SamplerSettings sampler_settings(const Config& config);

// What the sampler thread runs with.
struct SamplerOptions {
    SamplerSettings settings;
    // Read before each sleep; none: one second.
    std::shared_ptr<std::atomic<std::uint64_t>> interval_ms;
    // None: the sampler ends only when its receiver is gone.
    std::shared_ptr<SamplerStop> stop;
    // Starts the configured plugins, on the sampler's own thread.
    PluginStarter start_plugins;
    // The first snapshot's processes from their stat alone, for a first
    // screen sooner (see SystemInfoOptions::first_refresh_stat_only).
    bool first_snapshot_stat_only = false;
};

// The body of the sampler thread. Sends one snapshot per cycle, then sleeps
// for the interval read just before the sleep (0: no pause). Returns when a
// send fails because the receiver is gone, or when the stop (if any) is requested.
void run_sampler(Sender<Snapshot> sender, SamplerOptions options);

// The sampler's state and one cycle of it, apart from the thread, the send
// and the sleep (tools and benchmarks drive it directly).
class Sampler {
public:
    // Starts opening NVML on a thread of its own, starts the plugins with
    // `start_plugins` and reads the host name.
    Sampler(SamplerSettings settings, const PluginStarter& start_plugins, platform::SystemInfoOptions system = {});
    // Shuts the plugins down, then closes NVML.
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Reads every source in the fixed order and assembles the snapshot.
    // Never fails: a reading that cannot be made gives its fallback value.
    Snapshot run_cycle();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velto
