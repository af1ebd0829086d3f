#include "tui/fold.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/rows.hpp"

namespace velto::tui {
namespace {

// The first reading after start often covers the sampler's own start-up.
constexpr float kStartSpikeLoad = 99.0f;

// Fraction dropped; negative and NaN give 0, too large the largest value.
std::uint64_t kib_per_sec(double bytes_per_sec)
{
    const double kib = bytes_per_sec * (1.0 / 1024.0);
    if (!(kib > 0.0)) return 0;
    if (kib >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(kib);
}

void fold_cpu(HistoryRings& history, const CpuStats& cpu)
{
    if (!cpu.sampled) {
        history.start_reading_folded = true;
        return;
    }
    const float load = cpu.total_load;
    if (history.cpu_history.empty() && !history.start_reading_folded && load >= kStartSpikeLoad) return;
    history.cpu_history.push_percent(load);
    history.candle_samples.push_back(load);
    if (history.candle_samples.size() < history.samples_per_candle) return;
    const Candle candle = model::make_candle(history.candle_samples);
    if (!history.candles.empty() && history.candles.size() >= history.max_candles) history.candles.pop_front();
    history.candles.push_back(candle);
    history.candle_samples.clear();
}

const char* gpu_path(const Snapshot& snapshot)
{
    if (snapshot.nvml_available) return "nvml";
    if (snapshot.lhm_connected) return "lhm";
    return "none";
}

} // namespace

void apply_snapshot(App& app, Snapshot snapshot, FoldState& state)
{
    HistoryRings& history = app.history;
    fold_cpu(history, snapshot.cpu);
    history.mem_history.push_percent(snapshot.memory.used_percent);

    if (!snapshot.gpus.empty()) {
        const GpuStats& first = snapshot.gpus.front();
        history.gpu_history.push_percent(first.utilization);
        history.vram_history.push_percent(first.vram_total_mb > 0.0f ? first.vram_used_mb / first.vram_total_mb * 100.0f
                                                                     : 0.0f);
    }
    while (history.gpu_histories.size() < snapshot.gpus.size())
        history.gpu_histories.push_back(
            model::SparklineBuf::with_capacity(static_cast<std::size_t>(app.configuration.general.history_len)));
    for (std::size_t i = 0; i < snapshot.gpus.size(); ++i)
        history.gpu_histories[i].push_percent(snapshot.gpus[i].utilization);

    if (!snapshot.network.interfaces.empty()) {
        const InterfaceStats& busiest = snapshot.network.interfaces.front();
        history.net_rx_history.push(kib_per_sec(busiest.rx_bytes_per_sec));
        history.net_tx_history.push(kib_per_sec(busiest.tx_bytes_per_sec));
    }
    history.disk_read_history.push(kib_per_sec(snapshot.disk.total_read_bytes_per_sec));
    history.disk_write_history.push(kib_per_sec(snapshot.disk.total_write_bytes_per_sec));
    const auto taken_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.taken_at.time_since_epoch()).count();
    history.sample_ms.push(taken_ms > 0 ? static_cast<std::uint64_t>(taken_ms) : 0);

    // The selection stays on the process the user sees, not on a row number;
    // one that ended keeps its row until the user moves on.
    model::take_snapshot(app, std::move(snapshot));
    app.sampled = true;
    // The process view always highlights a row when it has one: also when it
    // was opened before the first sample, or its search matched nothing until now.
    if (app.show_processes && !app.selection && visible_row_count(app) > 0) app.selection = 0;

    const Snapshot& current = app.snapshot;
    if (!state.first_folded) {
        TelemetryEvent::GpuPath event;
        event.path = gpu_path(current);
        event.device_count = current.gpus.size();
        for (const GpuStats& gpu : current.gpus) event.device_names.push_back(gpu.name);
        app.telemetry_client.send(std::move(event));
        state.first_folded = true;
    }
    ++state.snapshot_count;
    if (state.snapshot_count % kHeartbeatEvery == 0) {
        app.telemetry_client.send(TelemetryEvent::Heartbeat{model::fold_ascii(display_name(app.chart_metric)),
                                                            current.processes.size(), current.plugins.size()});
    }
}

} // namespace velto::tui
