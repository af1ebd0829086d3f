#pragma once
// A process's processor use as the process tables keep it: measured between
// two of its own reads at least 200 ms apart, so a table refreshed often
// does not turn the coarse counters of a short span into noise, and kept as
// it was in between. Each system reads its own counters; the rule is this
// one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velto::platform {

inline constexpr std::chrono::milliseconds kProcessCpuSpan{200};

// What one read of a process gives.
struct ProcessCpuReading {
    std::chrono::steady_clock::time_point at; // when it was read: decides the 200 ms rule
    double busy_seconds = 0.0;                // processor time it has used so far, all its threads
    // The time its use is measured against, in seconds of one processor: the
    // time between the reads, or the machine's processor time shared among its
    // processors. Nothing when it cannot be read: the last share stands.
    std::optional<double> clock_seconds;
    std::uint64_t threads = 0; // 0 when unknown
};

class ProcessCpu {
public:
    // First sight: nothing to measure against yet, so 0 %.
    void start(const ProcessCpuReading& first);

    // Once 200 ms have passed since the share was last measured, the share
    // since then, in percent of one processor: no more than one processor per
    // thread it had meanwhile, nor than the `processors` the machine has (0:
    // unknown), and 0 when no time passed. Before that, the last share.
    float update(const ProcessCpuReading& now, std::size_t processors);

    float percent() const { return percent_; }

private:
    double busy_seconds_ = 0.0;
    double clock_seconds_ = 0.0;
    std::chrono::steady_clock::time_point measured_at_;
    std::uint64_t threads_ = 0; // the most threads read since then
    float percent_ = 0.0f;
};

} // namespace velto::platform
