#include "model/state.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace velto::model {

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
        rings.cpu_history = SparklineBuf::with_capacity(len);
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
        return rings;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::length_error&) {
        return fail("beyond the largest possible size");
    }
}

State::State(HistoryRings history_in, std::uint64_t refresh_ms_in)
    : history(std::move(history_in)),
      refresh_ms(refresh_ms_in)
{
}

} // namespace velto::model
