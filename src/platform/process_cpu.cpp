#include "platform/process_cpu.hpp"

#include <algorithm>

namespace velto::platform {

void ProcessCpu::start(const ProcessCpuReading& first)
{
    busy_seconds_ = first.busy_seconds;
    clock_seconds_ = first.clock_seconds.value_or(0.0);
    measured_at_ = first.at;
    threads_ = first.threads;
    percent_ = 0.0f;
}

float ProcessCpu::update(const ProcessCpuReading& now, std::size_t processors)
{
    threads_ = std::max(threads_, now.threads);
    if (!now.clock_seconds || now.at - measured_at_ < kProcessCpuSpan) return percent_;

    const double span = *now.clock_seconds - clock_seconds_;
    const double busy = std::max(0.0, now.busy_seconds - busy_seconds_);
    double percent = span > 0.0 ? busy / span * 100.0 : 0.0;
    // Counters are coarse: a busy thread can show a little more than the
    // whole processor it had.
    if (threads_ > 0) percent = std::min(percent, 100.0 * static_cast<double>(threads_));
    if (processors > 0) percent = std::min(percent, 100.0 * static_cast<double>(processors));
    percent_ = static_cast<float>(percent);

    busy_seconds_ = now.busy_seconds;
    clock_seconds_ = *now.clock_seconds;
    measured_at_ = now.at;
    threads_ = now.threads;
    return percent_;
}

} // namespace velto::platform
