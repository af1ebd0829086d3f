/*
 * Turns cumulative network and disk byte counters into per-second rates. Each collect call
 * compares this cycle's counters, matched by name, with the CounterHistory its previous call left,
 * then replaces that history with this cycle's names, totals and time; one history per counter
 * kind must therefore be passed in time order. Results are sorted by combined rate, highest first.
 */
#include "data/rates.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace velto {
namespace {

double elapsed_seconds(const CounterHistory& history, std::chrono::steady_clock::time_point now)
{
    // With no earlier sample the span is a nominal second; names absent from the history still
    // give 0.
    if (!history.taken_at) return 1.0;
    // A clock that has not moved forward gives a zero span, which rates_of turns into zero rates.
    if (now <= *history.taken_at) return 0.0;
    return std::chrono::duration<double>(now - *history.taken_at).count();
}

struct Rates {
    double in = 0.0;
    double out = 0.0;
};

// Measured against the first previous entry of the same name; a counter that
// went backwards (a reset) gives 0. A zero span measures nothing, so it gives
// 0 rather than an infinite rate.
Rates rates_of(const CounterHistory& history, const std::string& name, std::uint64_t in, std::uint64_t out,
               double elapsed)
{
    auto found = std::find(history.names.begin(), history.names.end(), name);
    if (found == history.names.end() || elapsed <= 0.0) return {};
    const std::size_t i = static_cast<std::size_t>(found - history.names.begin());
    // Example: 1 000 000 then 1 500 000 bytes over 2.0 s gives 250 000 bytes per second.
    const std::uint64_t in_delta = in > history.in_totals[i] ? in - history.in_totals[i] : 0;
    const std::uint64_t out_delta = out > history.out_totals[i] ? out - history.out_totals[i] : 0;
    return {static_cast<double>(in_delta) / elapsed, static_cast<double>(out_delta) / elapsed};
}

template <class Entry, class Sum>
void stable_sort_by(std::vector<Entry>& entries, Sum sum)
{
    if (entries.size() < 2) return;
    // Stable, so equal rates keep the platform's order, as every entry does on a first call where
    // all rates are 0.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return sum(a) > sum(b); });
}

} // namespace

NetworkStats collect_interfaces(CounterHistory& history,
                                const std::optional<std::vector<platform::InterfaceCounters>>& table,
                                std::chrono::steady_clock::time_point now)
{
    NetworkStats stats;
    // True once a call that received a table has stored a history.
    stats.sampled = history.taken_at.has_value();
    // A missing table leaves the history untouched, so the next reading is measured against the
    // last one that arrived, over the longer span.
    if (!table) return stats;
    const double elapsed = elapsed_seconds(history, now);
    CounterHistory next;
    for (const platform::InterfaceCounters& row : *table) {
        std::string name = lossy_utf8(row.name);
        Rates rates = rates_of(history, name, row.rx_bytes, row.tx_bytes, elapsed);
        next.in_totals.push_back(row.rx_bytes);
        next.out_totals.push_back(row.tx_bytes);
        next.names.push_back(name);
        stats.interfaces.push_back({std::move(name), rates.in, rates.out});
    }
    next.taken_at = now;
    // Interfaces that vanished drop out of the history; one that returns starts again at 0.
    history = std::move(next);
    sort_by_total_rate(stats.interfaces);
    return stats;
}

NetworkStats collect_interfaces(CounterHistory& history, const platform::SystemInfo& system)
{
    std::optional<std::vector<platform::InterfaceCounters>> table = system.network_interfaces();
    return collect_interfaces(history, table, std::chrono::steady_clock::now());
}

DiskStats collect_disks(CounterHistory& history, const std::vector<platform::VolumeCounters>& volumes,
                        std::chrono::steady_clock::time_point now)
{
    DiskStats stats;
    const double elapsed = elapsed_seconds(history, now);
    CounterHistory next;
    for (const platform::VolumeCounters& volume : volumes) {
        std::string name = lossy_utf8(volume.name);
        // A volume name already seen this cycle is skipped, so only its first row counts.
        if (std::find(next.names.begin(), next.names.end(), name) != next.names.end()) continue;
        Rates rates = rates_of(history, name, volume.read_bytes, volume.written_bytes, elapsed);
        next.in_totals.push_back(volume.read_bytes);
        next.out_totals.push_back(volume.written_bytes);
        next.names.push_back(name);
        stats.devices.push_back({std::move(name), rates.in, rates.out});
        // The totals sum only the volumes kept after this deduplication.
        stats.total_read_bytes_per_sec += rates.in;
        stats.total_write_bytes_per_sec += rates.out;
    }
    next.taken_at = now;
    history = std::move(next);
    sort_by_total_rate(stats.devices);
    return stats;
}

DiskStats collect_disks(CounterHistory& history, const platform::SystemInfo& system)
{
    std::vector<platform::VolumeCounters> volumes = system.volumes();
    return collect_disks(history, volumes, std::chrono::steady_clock::now());
}

void sort_by_total_rate(std::vector<InterfaceStats>& interfaces)
{
    stable_sort_by(interfaces, [](const InterfaceStats& i) { return i.rx_bytes_per_sec + i.tx_bytes_per_sec; });
}

void sort_by_total_rate(std::vector<DiskDeviceStats>& devices)
{
    stable_sort_by(devices, [](const DiskDeviceStats& d) { return d.read_bytes_per_sec + d.write_bytes_per_sec; });
}

} // namespace velto
