#include "data/sampler.hpp"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "core/duration.hpp"
#include "data/cpu_memory.hpp"
#include "data/gpu.hpp"
#include "data/hardware_monitor.hpp"
#include "data/processes.hpp"
#include "data/rates.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"

namespace velto {

struct Sampler::State {
    SamplerSettings settings;
    CounterHistory network_history;
    CounterHistory disk_history;
    NvmlHandle nvml;
    // NVML being looked for and started beside the first cycle's reading of
    // the processes; taken before that cycle reads the GPUs.
    std::future<NvmlHandle> nvml_opening;
    PreviousVram prev_vram;
    NameMatchCache name_matches;
    std::unique_ptr<PluginStep> plugins;
    HardwareMonitorState hardware_monitor;
    std::string hostname;
    std::unique_ptr<platform::SystemInfo> system;
};

Sampler::Sampler(SamplerSettings settings, const PluginStarter& start_plugins, platform::SystemInfoOptions system)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.settings = std::move(settings);
    try {
        s.nvml_opening = std::async(std::launch::async, [] { return open_nvml(); });
    } catch (const std::system_error&) {
        s.nvml = open_nvml();
    }
    s.plugins = start_plugins(std::move(s.settings.plugins));
    s.hostname = platform::host_name().value_or(std::string());
    s.system = std::make_unique<platform::SystemInfo>(std::move(system));
}

Sampler::~Sampler()
{
    state_->plugins.reset();
    if (state_->nvml_opening.valid()) state_->nvml = state_->nvml_opening.get();
    if (state_->nvml) close_nvml(std::move(state_->nvml));
}

Snapshot Sampler::run_cycle()
{
    State& s = *state_;
    s.plugins->check_plugins_file();

    platform::SystemInfo& system = *s.system;
    system.refresh_cpu();
    system.refresh_memory();
    system.refresh_swap();
    system.refresh_processes();

    Snapshot snapshot;
    snapshot.cpu = make_cpu_stats(system.processors());
    snapshot.memory = make_memory_stats(system.memory(), system.swap());

    if (s.nvml_opening.valid()) s.nvml = s.nvml_opening.get();
    GpuReading gpu = collect_nvml_gpus(s.nvml.get());
    snapshot.gpus = std::move(gpu.gpus);
    HardwareMonitorReading sensors = read_hardware_monitor(s.settings.lhm.url, s.hardware_monitor, snapshot.gpus);
    snapshot.cpu.temperature = sensors.cpu_temperature;
    snapshot.cpu.power = sensors.cpu_power;
    snapshot.lhm_connected = sensors.connected;

    snapshot.network = collect_interfaces(s.network_history, system);
    snapshot.disk = collect_disks(s.disk_history, system);

    snapshot.processes = build_process_list(system.processes(), gpu.vram, snapshot.gpus, s.settings.ai,
                                            s.settings.categories, s.prev_vram, s.name_matches);
    snapshot.plugins = s.plugins->poll_and_merge(snapshot.processes);

    snapshot.nvml_available = s.nvml != nullptr;
    snapshot.hostname = s.hostname;
    snapshot.taken_at = std::chrono::steady_clock::now();
    return snapshot;
}

void SamplerStop::request()
{
    std::lock_guard lock(mutex_);
    requested_ = true;
    changed_.notify_all();
}

bool SamplerStop::wait_stopped(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return stopped_; });
}

bool SamplerStop::requested()
{
    std::lock_guard lock(mutex_);
    return requested_;
}

int SamplerStop::sleeps_begun()
{
    std::lock_guard lock(mutex_);
    return sleeps_begun_;
}

bool SamplerStop::sleep_for(std::chrono::nanoseconds duration)
{
    std::unique_lock lock(mutex_);
    ++sleeps_begun_;
    return !changed_.wait_for(lock, duration, [&] { return requested_; });
}

void SamplerStop::mark_stopped()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

void end_sampler_and_plugins(SamplerStop& stop, std::chrono::milliseconds limit)
{
    stop.request();
    (void)stop.wait_stopped(limit);
    platform::kill_child_groups_for_exit();
}

namespace {

// False when a stop was requested meanwhile.
bool sleep_for_interval(std::uint64_t interval_ms, SamplerStop* stop)
{
    if (interval_ms == 0) {
        std::this_thread::yield();
        return !stop || !stop->requested();
    }
    if (stop) return stop->sleep_for(duration_from_ms(interval_ms));
    std::this_thread::sleep_for(duration_from_ms(interval_ms));
    return true;
}

// Marks the sampler stopped once everything it owned, its plugins above
// all, is gone.
struct StoppedMark {
    SamplerStop* stop;
    ~StoppedMark()
    {
        if (stop) stop->mark_stopped();
    }
};

} // namespace

SamplerSettings sampler_settings(const Config& config)
{
    return {config.ai, config.lhm, config.categories, config.plugins};
}

void run_sampler(Sender<Snapshot> sender, SamplerOptions options)
{
    const std::shared_ptr<SamplerStop>& stop = options.stop;
    const std::shared_ptr<std::atomic<std::uint64_t>>& interval_ms = options.interval_ms;
    const StoppedMark mark{stop.get()};
    platform::SystemInfoOptions system;
    system.first_refresh_stat_only = options.first_snapshot_stat_only;
    Sampler sampler(std::move(options.settings), options.start_plugins, std::move(system));
    for (;;) {
        if (stop && stop->requested()) return;
        if (!sender.send(sampler.run_cycle())) return;
        if (!sleep_for_interval(interval_ms ? interval_ms->load(std::memory_order_relaxed) : 1000, stop.get())) return;
    }
}

} // namespace velto
