#pragma once
// The snapshot's CPU and memory records from the system readings.

#include <vector>

#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

// Name, per-processor loads and their mean; no sensors yet. A sample only
// when every processor was measured against an earlier reading.
CpuStats make_cpu_stats(const std::vector<platform::ProcessorInfo>& processors);

MemoryStats make_memory_stats(const platform::MemoryInfo& memory, const platform::SwapInfo& swap);

} // namespace velto
