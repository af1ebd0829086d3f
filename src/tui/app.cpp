#include "tui/app.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/enum_text.hpp"
#include "platform/host.hpp"

namespace velto::tui {

namespace {

// The texts settings.toml holds for each choice; the first one is the
// default, also for a text no entry names.
constexpr EnumText<ViewFilter> kViewFilterTexts[] = {
    {ViewFilter::All, "all"}, {ViewFilter::Ai, "ai"}, {ViewFilter::Dev, "dev"}, {ViewFilter::Watch, "watch"}};
constexpr EnumText<ChartMetric> kChartMetricTexts[] = {{ChartMetric::Cpu, "cpu"},
                                                       {ChartMetric::Gpu, "gpu"},
                                                       {ChartMetric::Mem, "mem"},
                                                       {ChartMetric::Net, "net"},
                                                       {ChartMetric::Disk, "disk"}};
constexpr EnumText<SortColumn> kSortColumnTexts[] = {{SortColumn::Memory, "memory"},
                                                     {SortColumn::Name, "name"},
                                                     {SortColumn::Pid, "pid"},
                                                     {SortColumn::Cpu, "cpu"},
                                                     {SortColumn::Vram, "vram"}};
// The chart's mode: horizon or not.
constexpr EnumText<bool> kChartModeTexts[] = {{false, "default"}, {true, "horizon"}};

template <class E, std::size_t N>
const char* text_or_default(const EnumText<E> (&table)[N], E value)
{
    return enum_text(table, value, table[0].text).data();
}

template <class E, std::size_t N>
E value_or_default(const EnumText<E> (&table)[N], std::string_view text)
{
    return enum_from_text(table, text).value_or(table[0].value);
}

} // namespace

const char* to_text(ViewFilter filter) { return text_or_default(kViewFilterTexts, filter); }

const char* to_text(ChartMetric metric) { return text_or_default(kChartMetricTexts, metric); }

const char* chart_mode_text(bool horizon) { return text_or_default(kChartModeTexts, horizon); }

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

const char* to_text(SortColumn column) { return text_or_default(kSortColumnTexts, column); }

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
    app.chart_metric = value_or_default(kChartMetricTexts, settings.chart_tab);
    app.horizon = value_or_default(kChartModeTexts, settings.chart_mode);
    app.sort_column = value_or_default(kSortColumnTexts, settings.sort_column);
    app.sort_ascending = settings.sort_ascending;
    app.view_filter = value_or_default(kViewFilterTexts, settings.category_filter);
    app.split_pct = std::clamp<std::uint16_t>(settings.split_pct, 30, 70);
    app.telemetry_enabled = settings.telemetry_enabled;
}

UserSettings to_user_settings(const App& app, const UserSettings& loaded)
{
    UserSettings saved = loaded;
    saved.chart_tab = to_text(app.chart_metric);
    saved.chart_mode = chart_mode_text(app.horizon);
    saved.sort_column = to_text(app.sort_column);
    saved.sort_ascending = app.sort_ascending;
    saved.category_filter = to_text(app.view_filter);
    saved.split_pct = app.split_pct;
    saved.refresh_ms = app.refresh_ms();
    saved.telemetry_enabled = app.telemetry_enabled;
    return saved;
}

} // namespace velto::tui
