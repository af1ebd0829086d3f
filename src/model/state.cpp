/*
 * Translates the view choices to and from the texts of the settings file, names the chart metrics
 * for display, and steps the sort column for Tab. Each text table lists its default first, and
 * both lookup helpers fall back to that entry, so an unknown value or text never fails.
 * make_history_rings reserves every ring at once and turns an allocation failure into an Error,
 * and history_span measures the sample times those rings keep.
 */
#include "model/state.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "config/settings.hpp"
#include "core/enum_text.hpp"

namespace velto::model {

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
// The settings record's own texts for the sort columns.
constexpr EnumText<SortColumn> kSortColumnTexts[] = {{SortColumn::Memory, kSortByMemory},
                                                     {SortColumn::Name, kSortByName},
                                                     {SortColumn::Pid, kSortByPid},
                                                     {SortColumn::Cpu, kSortByCpu},
                                                     {SortColumn::Vram, kSortByVram}};
// The chart's mode: horizon or not.
constexpr EnumText<bool> kChartModeTexts[] = {{false, "default"}, {true, "horizon"}};

// Hands the first entry's text to enum_text as the fallback, so a value absent from the table
// still gets the default's text.
template <class E, std::size_t N>
const char* text_or_default(const EnumText<E> (&table)[N], E value)
{
    return enum_text(table, value, table[0].text).data();
}

// A text no entry matches gives the first entry's value: view_filter_from_text of an unknown text
// yields ViewFilter::All, and horizon_from_text yields false.
template <class E, std::size_t N>
E value_or_default(const EnumText<E> (&table)[N], std::string_view text)
{
    return enum_from_text(table, text).value_or(table[0].value);
}

} // namespace

const char* to_text(ViewFilter filter) { return text_or_default(kViewFilterTexts, filter); }

const char* to_text(ChartMetric metric) { return text_or_default(kChartMetricTexts, metric); }

const char* to_text(SortColumn column) { return text_or_default(kSortColumnTexts, column); }

const char* chart_mode_text(bool horizon) { return text_or_default(kChartModeTexts, horizon); }

ViewFilter view_filter_from_text(std::string_view text) { return value_or_default(kViewFilterTexts, text); }

ChartMetric chart_metric_from_text(std::string_view text) { return value_or_default(kChartMetricTexts, text); }

SortColumn sort_column_from_text(std::string_view text) { return value_or_default(kSortColumnTexts, text); }

bool horizon_from_text(std::string_view text) { return value_or_default(kChartModeTexts, text); }

const char* display_name(ChartMetric metric)
{
    // An enum class can hold a value outside its enumerators through a cast; such a value falls
    // through the switch to "Cpu".
    switch (metric) {
    case ChartMetric::Cpu: return "Cpu";
    case ChartMetric::Gpu: return "Gpu";
    case ChartMetric::Mem: return "Mem";
    case ChartMetric::Net: return "Net";
    case ChartMetric::Disk: return "Disk";
    }
    return "Cpu";
}

SortColumn next_sort_column(SortColumn column)
{
    // Steps through SortColumn's declared order, wrapping from Vram back to Name; a value outside
    // the enumerators restarts at Name.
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
    // Wraps the cause in an Error whose context names the configured length, so the message points
    // at the setting to lower.
    const auto fail = [&](const char* why) {
        return Error(std::string("the history rings cannot be allocated (") + why + ")")
            .context("history_len " + std::to_string(history_len) + " in velto.toml is too large");
    };
    // Reserving up front is what keeps every later push free of allocation;
    // a length the system cannot give is a configuration error, not a crash.
    try {
        const auto len = static_cast<std::size_t>(history_len);
        HistoryRings rings;
        rings.cpu_history = SparklineBuf::with_capacity(len);
        // Sized for one sample, matching samples_per_candle of 1; max_candles gets the same length
        // as the rings.
        rings.candle_samples.reserve(1);
        rings.max_candles = len;
        rings.samples_per_candle = 1;
        rings.mem_history = SparklineBuf::with_capacity(len);
        rings.gpu_history = SparklineBuf::with_capacity(len);
        rings.vram_history = SparklineBuf::with_capacity(len);
        rings.net_rx_history = SparklineBuf::with_capacity(len);
        rings.net_tx_history = SparklineBuf::with_capacity(len);
        rings.disk_read_history = SparklineBuf::with_capacity(len);
        rings.disk_write_history = SparklineBuf::with_capacity(len);
        rings.sample_ms = SparklineBuf::with_capacity(len);
        return rings;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("beyond the largest possible size");
    }
}

std::chrono::milliseconds history_span(const HistoryRings& history, std::size_t samples)
{
    const std::span<const std::uint64_t> times = history.sample_ms.contiguous();
    // Worked case: times 1000, 1500, 2000, 2500 with samples 3 give k 3, first 1500 and a span of
    // 1000 ms; a samples count above the ring's size uses the whole ring.
    const std::size_t k = std::min(samples, times.size());
    if (k < 2) return std::chrono::milliseconds(0);
    const std::uint64_t first = times[times.size() - k];
    // An earlier last time would wrap the unsigned subtraction, so that case gives zero instead.
    return std::chrono::milliseconds(times.back() >= first ? times.back() - first : 0);
}

// Only history and refresh_ms come from outside; every other field starts at its declared default,
// so the process view starts hidden, sorted by memory with sort_ascending false.
State::State(HistoryRings history_in, std::uint64_t refresh_ms_in)
    : history(std::move(history_in)), refresh_ms(refresh_ms_in)
{}

} // namespace velto::model
