#pragma once
// The sampler: one Snapshot of the machine per cycle, sent on a channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/config.hpp"
#include "core/channel.hpp"
#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

// The body of the sampler thread. Sends one snapshot per cycle, then sleeps
// for the interval read just before the sleep (0: no pause). Returns only when
// a send fails because the receiver is gone.
void run_sampler(Sender<Snapshot> sender, AiConfig ai, LhmConfig lhm, CategoriesConfig categories,
                 std::vector<PluginConfig> plugins, std::shared_ptr<std::atomic<std::uint64_t>> interval_ms);

struct SamplerSettings {
    AiConfig ai;
    LhmConfig lhm;
    CategoriesConfig categories;
    std::vector<PluginConfig> plugins;
};

// The sampler's state and one cycle of it, apart from the thread, the send
// and the sleep (tools and benchmarks drive it directly).
class Sampler {
public:
    // Opens NVML, starts the plugins and reads the host name.
    explicit Sampler(SamplerSettings settings, platform::SystemInfoOptions system = {});
    // Drops the plugins (closing their handles only), then closes NVML.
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
