/*
 * Turns each cycle's system process table into classified ProcessStats. build_process_list
 * converts the entries, takes each name's NameMatches from the caller's cache or computes them,
 * applies the VRAM and utilisation rules, and then replaces prev_vram with this cycle's readings
 * so the next call measures growth against them. classify_process applies the same rules to one
 * process without the cache.
 */
#include "data/processes.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/unicode.hpp"

namespace velto {
namespace {

// More than 200 MiB of growth between two cycles means a model is loading.
constexpr std::int64_t kLoadingGrowthBytes = 209'715'201;

// Strictly above this counts as busy; exactly 20 percent does not.
constexpr float kBusyUtilization = 20.0f;

bool contains_any(std::string_view name, const std::vector<std::string>& needles)
{
    for (const std::string& needle : needles) {
        // Plain substring search with no case folding here; match_name passes an already
        // lower-cased name.
        if (name.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

std::optional<ProcessStats> make_process_stats(const platform::ProcessEntry& entry, const VramMap& vram)
{
    ProcessStats stats;
    stats.name = lossy_utf8(entry.name);
    // A process whose name is empty after conversion is left out of the list.
    if (stats.name.empty()) return std::nullopt;
    stats.pid = entry.pid;
    stats.cpu_percent = entry.cpu_percent;
    stats.memory_bytes = entry.memory_bytes;
    stats.start_time = entry.start_time;
    stats.kernel_thread = entry.kernel_thread;
    // A pid NVML did not report keeps vram_bytes unset, and such a process is not recorded in
    // prev_vram, unlike a reading of 0.
    if (auto found = vram.find(entry.pid); found != vram.end()) stats.vram_bytes = found->second;
    return stats;
}

bool gpu_busy(const std::vector<GpuStats>& gpus)
{
    float highest = 0.0f;
    for (const GpuStats& gpu : gpus) {
        // NaN readings are skipped; an empty list gives 0, which is not busy.
        if (!std::isnan(gpu.utilization) && gpu.utilization > highest) highest = gpu.utilization;
    }
    return highest > kBusyUtilization;
}

NameMatches match_name(std::string_view name, const AiConfig& ai, const CategoriesConfig& categories)
{
    const std::string lower = to_lower_full(name);
    return {contains_any(lower, ai.known_ai_processes_lower), lower.ends_with("_server"),
            contains_any(lower, categories.watch_processes_lower), contains_any(lower, categories.dev_processes_lower)};
}

namespace {

void apply_rules(ProcessStats& process, const NameMatches& name, const AiConfig& ai, const CategoriesConfig& categories,
                 const PreviousVram& prev_vram, bool gpu_is_busy)
{
    const auto previous = prev_vram.find(process.pid);
    // Bytes times 2^-30 gives GiB: 8 589 934 592 bytes is 8.0.
    const double vram_gib = process.vram_bytes ? static_cast<double>(*process.vram_bytes) * 0x1p-30 : 0.0;
    // The "_server" suffix counts only while the process holds some VRAM.
    const bool server_match = name.server && process.vram_bytes && *process.vram_bytes != 0;
    const bool over_threshold = vram_gib >= ai.vram_threshold_gb;
    process.is_ai_workload = name.ai || server_match || over_threshold;

    if (!process.is_ai_workload) {
        process.ai_state = AiState::None;
    } else {
        // A signed difference that wraps instead of overflowing on absurd readings.
        const std::uint64_t current = process.vram_bytes.value_or(0);
        // Example: 1 GiB last cycle and 1.25 GiB now is 268 435 456 bytes of growth, above the
        // limit, so Loading; shrinking wraps to a negative difference, and a pid missing from
        // prev_vram is never Loading.
        const bool grew =
            previous != prev_vram.end() && static_cast<std::int64_t>(current - previous->second) >= kLoadingGrowthBytes;
        // Loading takes precedence; Inferring needs both the threshold and a busy GPU, so a
        // name-matched process under the threshold is Idle.
        if (grew)
            process.ai_state = AiState::Loading;
        else if (over_threshold && gpu_is_busy)
            process.ai_state = AiState::Inferring;
        else
            process.ai_state = AiState::Idle;
    }

    const auto& watch_pids = categories.watch_pids;
    // A watched pid or name takes precedence over every other category, an AI workload included.
    if (std::find(watch_pids.begin(), watch_pids.end(), process.pid) != watch_pids.end() || name.watch)
        process.category = ProcessCategory::Watch;
    else if (process.is_ai_workload)
        process.category = ProcessCategory::Ai;
    else if (name.dev)
        process.category = ProcessCategory::Dev;
    else
        process.category = ProcessCategory::None;
}

} // namespace

void classify_process(ProcessStats& process, const AiConfig& ai, const CategoriesConfig& categories,
                      const PreviousVram& prev_vram, bool gpu_is_busy)
{
    apply_rules(process, match_name(process.name, ai, categories), ai, categories, prev_vram, gpu_is_busy);
}

std::vector<ProcessStats> build_process_list(const std::vector<platform::ProcessEntry>& table, const VramMap& vram,
                                             const std::vector<GpuStats>& gpus, const AiConfig& ai,
                                             const CategoriesConfig& categories, PreviousVram& prev_vram,
                                             NameMatchCache& names)
{
    std::vector<ProcessStats> processes;
    processes.reserve(table.size());
    for (const platform::ProcessEntry& entry : table) {
        if (std::optional<ProcessStats> stats = make_process_stats(entry, vram)) processes.push_back(std::move(*stats));
    }
    // Names of ended processes pile up; forgetting them all now and then
    // costs one matching per name.
    if (names.size() > 2 * processes.size() + 64) names.clear();
    const bool busy = gpu_busy(gpus);
    for (ProcessStats& process : processes) {
        // The string_view lookup builds no std::string because the cache's hash and equality are
        // transparent.
        auto found = names.find(std::string_view(process.name));
        // A name's matches are computed once and reused for as long as the entry stays in the
        // cache.
        if (found == names.end()) found = names.emplace(process.name, match_name(process.name, ai, categories)).first;
        apply_rules(process, found->second, ai, categories, prev_vram, busy);
    }

    // Rebuilt only after every process was classified, since apply_rules above compares against
    // last cycle's values.
    prev_vram.clear();
    for (const ProcessStats& process : processes) {
        if (process.vram_bytes) prev_vram[process.pid] = *process.vram_bytes;
    }
    return processes;
}

} // namespace velto
