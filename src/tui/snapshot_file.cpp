#include "tui/snapshot_file.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace velto::tui {
namespace {

const log::Logger kSnapshotFileLog(std::string("velto_tui::app"));

std::uint64_t unix_seconds_now()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string gpu_text(const Snapshot& snapshot)
{
    if (snapshot.gpus.empty()) return "N/A";
    const GpuStats& gpu = snapshot.gpus.front();
    return fmt::format("{} — {:.1f}% util, {:.0f}/{:.0f} MB VRAM, {:.0f}°C", gpu.name, gpu.utilization,
                       gpu.vram_used_mb, gpu.vram_total_mb, gpu.temperature);
}

} // namespace

std::string snapshot_text(const Snapshot& snapshot, std::uint64_t unix_seconds)
{
    return fmt::format("Velto snapshot — {}\n"
                       "\n"
                       "CPU: {} — {:.1f}%\n"
                       "Memory: {:.1f} / {:.1f} GB ({:.1f}%)\n"
                       "GPU: {}\n"
                       "Processes: {}\n",
                       unix_seconds, snapshot.cpu.name, snapshot.cpu.total_load, snapshot.memory.used_gb,
                       snapshot.memory.total_gb, snapshot.memory.used_percent, gpu_text(snapshot),
                       snapshot.processes.size());
}

std::filesystem::path snapshot_folder()
{
    std::filesystem::path base = platform::user_profile_dir().value_or(std::filesystem::path("."));
    return base / "velto-snapshots";
}

Result<std::filesystem::path> save_snapshot(const Snapshot& snapshot)
{
    const std::uint64_t seconds = unix_seconds_now();
    const std::filesystem::path folder = snapshot_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / fmt::format("velto-snapshot-{}.txt", seconds);
    // A temporary file renamed into place: a full disk or a folder that
    // cannot be written leaves no half-written snapshot behind.
    if (Status written = platform::write_file_atomically(file, snapshot_text(snapshot, seconds)); !written)
        return std::move(written).error().context("writing " + file.string());
    const std::filesystem::path full = std::filesystem::absolute(file, ignored);
    kSnapshotFileLog.info("Snapshot saved to {}", (full.empty() ? file : full).string());
    return file;
}

std::string save_snapshot_told(const Snapshot& snapshot)
{
    const Result<std::filesystem::path> saved = save_snapshot(snapshot);
    if (!saved) return "Failed to save the snapshot: " + saved.error().full();
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(*saved, ignored);
    if (full.empty()) full = *saved;
    // Under the home folder, "~" stands for it: the path then fits a narrow
    // status line.
    if (const auto home = platform::user_profile_dir()) {
        const std::filesystem::path inside = full.lexically_relative(*home);
        if (!inside.empty() && *inside.begin() != "..")
            return "Snapshot saved to " + (std::filesystem::path("~") / inside).string();
    }
    return "Snapshot saved to " + full.string();
}

} // namespace velto::tui
