#include "data/cpu_memory.hpp"

#include "core/unicode.hpp"

namespace velto {
namespace {

float percent_of(std::uint64_t part, std::uint64_t whole)
{
    if (whole == 0) return 0.0f;
    return static_cast<float>(part) / static_cast<float>(whole) * 100.0f;
}

float gigabytes(std::uint64_t bytes)
{
    return static_cast<float>(bytes) * (1.0f / 1024.0f) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
}

} // namespace

CpuStats make_cpu_stats(const std::vector<platform::ProcessorInfo>& processors)
{
    CpuStats cpu;
    if (!processors.empty() && is_valid_utf8(processors.front().brand)) cpu.name = processors.front().brand;
    cpu.per_core_load.reserve(processors.size());
    cpu.sampled = !processors.empty();
    float sum = 0.0f;
    for (const platform::ProcessorInfo& processor : processors) {
        cpu.per_core_load.push_back(processor.usage);
        sum += processor.usage;
        cpu.sampled = cpu.sampled && processor.measured;
    }
    if (!processors.empty()) cpu.total_load = sum / static_cast<float>(processors.size());
    return cpu;
}

MemoryStats make_memory_stats(const platform::MemoryInfo& memory, const platform::SwapInfo& swap)
{
    // The kernel's estimate of available memory can briefly exceed the total;
    // in use never goes below zero.
    const std::uint64_t used =
        memory.total_bytes > memory.available_bytes ? memory.total_bytes - memory.available_bytes : 0;
    MemoryStats stats;
    stats.used_percent = percent_of(used, memory.total_bytes);
    stats.used_gb = gigabytes(used);
    stats.total_gb = gigabytes(memory.total_bytes);
    stats.swap_used_percent = percent_of(swap.used_bytes, swap.total_bytes);
    return stats;
}

} // namespace velto
