#pragma once
// Network and disk rates: the system gives cumulative byte counters, the
// sampler keeps the previous cycle's in a CounterHistory and divides the
// difference by the time in between.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

struct CounterHistory {
    std::vector<std::string> names;
    std::vector<std::uint64_t> in_totals;  // bytes received, or read
    std::vector<std::uint64_t> out_totals; // bytes sent, or written
    std::optional<std::chrono::steady_clock::time_point> taken_at;
};

// `table` is nothing when the interface table could not be read: then no
// interfaces, and the history stays as it was so the next reading spans both
// cycles.
NetworkStats collect_interfaces(CounterHistory& history,
                                const std::optional<std::vector<platform::InterfaceCounters>>& table,
                                std::chrono::steady_clock::time_point now);
NetworkStats collect_interfaces(CounterHistory& history, const platform::SystemInfo& system);

// Always replaces the history. Volumes with a name already listed are
// skipped: the first wins.
DiskStats collect_disks(CounterHistory& history, const std::vector<platform::VolumeCounters>& volumes,
                        std::chrono::steady_clock::time_point now);
DiskStats collect_disks(CounterHistory& history, const platform::SystemInfo& system);

// Largest sum of the two rates first; stable.
void sort_by_total_rate(std::vector<InterfaceStats>& interfaces);
void sort_by_total_rate(std::vector<DiskDeviceStats>& devices);

} // namespace velto
