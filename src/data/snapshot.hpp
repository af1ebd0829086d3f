#pragma once
// One sample of the whole machine, as the sampler sends it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enum_text.hpp"
#include "data/plugin_status.hpp"

namespace velto {

struct CpuStats {
    std::string name;
    float total_load = 0.0f;
    std::vector<float> per_core_load;
    std::optional<float> temperature;
    std::optional<float> power;
    // False when the loads had no earlier reading to be measured against
    // (the sampler's first cycle): they are 0 and not a sample. Never
    // serialized.
    bool sampled = true;
};

// GB are 2^30 bytes.
struct MemoryStats {
    float used_percent = 0.0f;
    float used_gb = 0.0f;
    float total_gb = 0.0f;
    float swap_used_percent = 0.0f;
};

struct GpuStats {
    std::string name;
    float utilization = 0.0f;
    float vram_used_mb = 0.0f;
    float vram_total_mb = 0.0f;
    float temperature = 0.0f;
    float power_watts = 0.0f;
};

struct InterfaceStats {
    std::string name;
    double rx_bytes_per_sec = 0.0;
    double tx_bytes_per_sec = 0.0;
};

struct NetworkStats {
    std::vector<InterfaceStats> interfaces;
    // False when the rates had no earlier reading to be measured against
    // (the sampler's first cycle): they are 0 and not a sample. Never
    // serialized.
    bool sampled = true;
};

struct DiskDeviceStats {
    std::string name;
    double read_bytes_per_sec = 0.0;
    double write_bytes_per_sec = 0.0;
};

struct DiskStats {
    std::vector<DiskDeviceStats> devices;
    double total_read_bytes_per_sec = 0.0;
    double total_write_bytes_per_sec = 0.0;
};

enum class AiState { None, Idle, Loading, Inferring };
enum class ProcessCategory { None, Ai, Dev, Watch };

// "None", "Idle", "Loading", "Inferring"; "None", "Ai", "Dev", "Watch".
const char* to_string(AiState state);
const char* to_string(ProcessCategory category);

// The lower-case texts a plugin's note gives and the ticker shows; None has
// no text.
inline constexpr EnumText<AiState> kAiActivityTexts[] = {
    {AiState::Idle, "idle"}, {AiState::Loading, "loading"}, {AiState::Inferring, "inferring"}};
inline constexpr EnumText<ProcessCategory> kCategoryNoteTexts[] = {
    {ProcessCategory::Ai, "ai"}, {ProcessCategory::Dev, "dev"}, {ProcessCategory::Watch, "watch"}};

struct ProcessStats {
    std::uint32_t pid = 0;
    std::string name;
    float cpu_percent = 0.0f; // of one logical processor
    std::uint64_t memory_bytes = 0;
    std::optional<std::uint64_t> vram_bytes;
    bool is_ai_workload = false;
    AiState ai_state = AiState::None;
    ProcessCategory category = ProcessCategory::None;
    std::optional<std::string> plugin_label;
    // Not in the snapshot's JSON form (only the desktop page receives it):
    // the platform's start time, which the kill checks so that a pid reused
    // since the snapshot is never signalled.
    std::uint64_t start_time = 0;
    // Never serialized: no kill can end it (a kernel thread), so none is offered.
    bool kernel_thread = false;
};

struct Snapshot {
    CpuStats cpu;
    MemoryStats memory;
    std::vector<GpuStats> gpus;
    NetworkStats network;
    DiskStats disk;
    std::vector<ProcessStats> processes;
    bool nvml_available = false;
    bool lhm_connected = false;
    std::string hostname;
    // Never serialized.
    std::vector<PluginStatus> plugins;
    std::chrono::steady_clock::time_point taken_at = std::chrono::steady_clock::now();
};

// Compact JSON, keys in declaration order; plugins and taken_at left out.
std::string serialize_snapshot(const Snapshot& snapshot);

struct PlatformNotice {
    std::string title;
    std::string body;
};

PlatformNotice platform_notice();
// The process-wide notice, built once on first use.
const PlatformNotice& init_platform_notice();

} // namespace velto
