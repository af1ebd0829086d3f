#pragma once
// The cycle's process list: one ProcessStats per process of the system table,
// classified as AI workload, developer tool or watched process.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "config/config.hpp"
#include "data/gpu.hpp"
#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

// Each process's VRAM of the previous cycle; only processes that had a reading.
using PreviousVram = std::unordered_map<std::uint32_t, std::uint64_t>;

// Nothing when the name converts to empty text.
std::optional<ProcessStats> make_process_stats(const platform::ProcessEntry& entry, const VramMap& vram);

// Some GPU is above 20 percent.
bool gpu_busy(const std::vector<GpuStats>& gpus);

void classify_process(ProcessStats& process, const AiConfig& ai, const CategoriesConfig& categories,
                      const PreviousVram& prev_vram, bool gpu_is_busy);

// The whole step: builds and classifies the list, then replaces `prev_vram`
// with this cycle's readings.
std::vector<ProcessStats> build_process_list(const std::vector<platform::ProcessEntry>& table, const VramMap& vram,
                                             const std::vector<GpuStats>& gpus, const AiConfig& ai,
                                             const CategoriesConfig& categories, PreviousVram& prev_vram);

} // namespace velto
