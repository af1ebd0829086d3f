#pragma once
// The cycle's process list: one ProcessStats per process of the system table,
// classified as AI workload, developer tool or watched process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.hpp"
#include "data/gpu.hpp"
#include "data/snapshot.hpp"
#include "platform/system_info.hpp"

namespace velto {

// Each process's VRAM of the previous cycle; only processes that had a reading.
using PreviousVram = std::unordered_map<std::uint32_t, std::uint64_t>;

// What the name rules of classification make of one name. They depend on
// the name and the configuration alone, so the sampler keeps them from cycle
// to cycle: the same names come back in every cycle, and matching each one
// against every configured list is most of the classification's work.
struct NameMatches {
    bool ai = false;     // holds a known AI process name
    bool server = false; // ends in "_server"
    bool watch = false;  // holds a watched name
    bool dev = false;    // holds a developer tool's name
};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameMatchCache = std::unordered_map<std::string, NameMatches, NameHash, std::equal_to<>>;

NameMatches match_name(std::string_view name, const AiConfig& ai, const CategoriesConfig& categories);

// Nothing when the name converts to empty text.
std::optional<ProcessStats> make_process_stats(const platform::ProcessEntry& entry, const VramMap& vram);

// Some GPU is above 20 percent.
bool gpu_busy(const std::vector<GpuStats>& gpus);

void classify_process(ProcessStats& process, const AiConfig& ai, const CategoriesConfig& categories,
                      const PreviousVram& prev_vram, bool gpu_is_busy);

// The whole step: builds and classifies the list, then replaces `prev_vram`
// with this cycle's readings. `names` remembers the name rules' results
// for the next cycles.
std::vector<ProcessStats> build_process_list(const std::vector<platform::ProcessEntry>& table, const VramMap& vram,
                                             const std::vector<GpuStats>& gpus, const AiConfig& ai,
                                             const CategoriesConfig& categories, PreviousVram& prev_vram,
                                             NameMatchCache& names);

} // namespace velto
