#include "tui/app.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/host.hpp"

namespace velto::tui {

const char* to_text(ViewFilter filter)
{
    switch (filter) {
    case ViewFilter::All: return "all";
    case ViewFilter::Ai: return "ai";
    case ViewFilter::Dev: return "dev";
    case ViewFilter::Watch: return "watch";
    }
    return "all";
}

const char* to_text(ChartMetric metric)
{
    switch (metric) {
    case ChartMetric::Cpu: return "cpu";
    case ChartMetric::Gpu: return "gpu";
    case ChartMetric::Mem: return "mem";
    case ChartMetric::Net: return "net";
    case ChartMetric::Disk: return "disk";
    }
    return "cpu";
}

const char* display_name(ChartMetric metric)
{
    switch (metric) {
    case ChartMetric::Cpu: return "Cpu";
    case ChartMetric::Gpu: return "Gpu";
    case ChartMetric::Mem: return "Mem";
    case ChartMetric::Net: return "Net";
    case ChartMetric::Disk: return "Disk";
    }
    return "Cpu";
}

const char* to_text(SortColumn column)
{
    switch (column) {
    case SortColumn::Name: return "name";
    case SortColumn::Pid: return "pid";
    case SortColumn::Cpu: return "cpu";
    case SortColumn::Memory: return "memory";
    case SortColumn::Vram: return "vram";
    }
    return "memory";
}

SortColumn next_sort_column(SortColumn column)
{
    switch (column) {
    case SortColumn::Name: return SortColumn::Pid;
    case SortColumn::Pid: return SortColumn::Cpu;
    case SortColumn::Cpu: return SortColumn::Memory;
    case SortColumn::Memory: return SortColumn::Vram;
    case SortColumn::Vram: return SortColumn::Name;
    }
    return SortColumn::Name;
}

Result<HistoryRings> make_history_rings(std::uint64_t history_len)
{
    const auto fail = [&](const char* why) {
        return Error(std::string("the history rings cannot be allocated (") + why + ")")
            .context("history_len " + std::to_string(history_len) + " in velto.toml is too large");
    };
    // Reserving up front is what keeps every later push free of allocation;
    // a length the system cannot give is a configuration error, not a crash.
    try {
        const auto len = static_cast<std::size_t>(history_len);
        HistoryRings rings;
        rings.cpu_history = ui::SparklineBuf::with_capacity(len);
        rings.candle_samples.reserve(1);
        rings.max_candles = len;
        rings.samples_per_candle = 1;
        rings.mem_history = ui::SparklineBuf::with_capacity(len);
        rings.gpu_history = ui::SparklineBuf::with_capacity(len);
        rings.vram_history = ui::SparklineBuf::with_capacity(len);
        rings.net_rx_history = ui::SparklineBuf::with_capacity(len);
        rings.net_tx_history = ui::SparklineBuf::with_capacity(len);
        rings.disk_read_history = ui::SparklineBuf::with_capacity(len);
        rings.disk_write_history = ui::SparklineBuf::with_capacity(len);
        return rings;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("beyond the largest possible size");
    }
}

App::App(Config configuration_in, HistoryRings history_in, TelemetryClient telemetry_client_in,
         SharedInterval refresh_interval_in)
    : history(std::move(history_in)),
      configuration(std::move(configuration_in)),
      refresh_interval(std::move(refresh_interval_in)),
      telemetry_client(std::move(telemetry_client_in))
{
    snapshot.hostname = platform::host_name().value_or("");
}

void apply_user_settings(App& app, const UserSettings& settings)
{
    const std::string& tab = settings.chart_tab;
    app.chart_metric = tab == "gpu"    ? ChartMetric::Gpu
                       : tab == "mem"  ? ChartMetric::Mem
                       : tab == "net"  ? ChartMetric::Net
                       : tab == "disk" ? ChartMetric::Disk
                                       : ChartMetric::Cpu;
    app.horizon = settings.chart_mode == "horizon";
    const std::string& column = settings.sort_column;
    app.sort_column = column == "name"   ? SortColumn::Name
                      : column == "pid"  ? SortColumn::Pid
                      : column == "cpu"  ? SortColumn::Cpu
                      : column == "vram" ? SortColumn::Vram
                                         : SortColumn::Memory;
    app.sort_ascending = settings.sort_ascending;
    const std::string& filter = settings.category_filter;
    app.view_filter = filter == "ai"      ? ViewFilter::Ai
                      : filter == "dev"   ? ViewFilter::Dev
                      : filter == "watch" ? ViewFilter::Watch
                                          : ViewFilter::All;
    app.split_pct = std::clamp<std::uint16_t>(settings.split_pct, 30, 70);
    app.telemetry_enabled = settings.telemetry_enabled;
}

UserSettings to_user_settings(const App& app, const UserSettings& loaded)
{
    UserSettings saved = loaded;
    saved.chart_tab = to_text(app.chart_metric);
    saved.chart_mode = app.horizon ? "horizon" : "default";
    saved.sort_column = to_text(app.sort_column);
    saved.sort_ascending = app.sort_ascending;
    saved.category_filter = to_text(app.view_filter);
    saved.split_pct = app.split_pct;
    saved.refresh_ms = app.refresh_ms();
    saved.telemetry_enabled = app.telemetry_enabled;
    return saved;
}

} // namespace velto::tui
