#pragma once
// The process table behind SystemInfo: one system query lists every process
// with its times and memory; names are converted once per process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process_cpu.hpp"
#include "platform/system_info.hpp"

namespace velto::platform::win {

class ProcessTable {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `processor_count` shares the machine's processor time out to one
    // logical processor (0 when unknown: every usage stays as it was).
    // `clock` decides the 200 ms rule.
    void refresh(std::size_t processor_count, const Clock& clock);

    const std::vector<ProcessEntry>& entries() const { return entries_; }

private:
    // One process instance: the pid with its creation time.
    struct Tracked {
        std::uint64_t start_time = 0;
        std::string name;
        ProcessCpu cpu;
    };

    // The system's answer, in 8-byte units for its records' alignment.
    bool query();

    std::vector<std::uint64_t> buffer_;
    std::size_t filled_ = 0; // bytes of buffer_ the latest query wrote
    std::unordered_map<std::uint32_t, Tracked> tracked_;
    std::unordered_map<std::uint32_t, Tracked> previous_;
    std::vector<ProcessEntry> entries_;
};

// The machine's user plus kernel processor time (kernel time includes idle
// time), in 100 ns units over every processor; nothing when unreadable.
std::optional<std::uint64_t> machine_processor_time();

} // namespace velto::platform::win
