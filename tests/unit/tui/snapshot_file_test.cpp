// The snapshot text file.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "tui/snapshot_file.hpp"

namespace velto {
namespace {

TEST(SnapshotFile, SixLinesFromTheReadings)
{
    Snapshot s;
    s.cpu.name = "Ryzen 9";
    s.cpu.total_load = 12.25f;
    s.memory = MemoryStats{47.5f, 7.6f, 15.6f, 0.0f};
    s.gpus = {GpuStats{"RTX 4090", 33.3f, 1024.4f, 24564.0f, 61.5f, 120.0f}};
    s.processes.resize(3);
    EXPECT_EQ(tui::snapshot_text(s, 1700000000), "Velto snapshot — 1700000000\n"
                                                 "\n"
                                                 "CPU: Ryzen 9 — 12.2%\n"
                                                 "Memory: 7.6 / 15.6 GB (47.5%)\n"
                                                 "GPU: RTX 4090 — 33.3% util, 1024/24564 MB VRAM, 62°C\n"
                                                 "Processes: 3\n");

    // Before the first sample: no GPU, an empty name, zeros.
    EXPECT_EQ(tui::snapshot_text(Snapshot{}, 0), "Velto snapshot — 0\n\nCPU:  — 0.0%\nMemory: 0.0 / 0.0 GB (0.0%)\n"
                                                 "GPU: N/A\nProcesses: 0\n");
}

TEST(SnapshotFile, WrittenWholeIntoTheHomeFolderOrNotAtAll)
{
    test::TempDir home;
    test::ScopedEnv env(test::kProfileFolderVariable, home.path().string());
    log::ScopedCapture logs;

    auto saved = tui::save_snapshot(Snapshot{});
    ASSERT_TRUE(saved.ok()) << saved.error().full();
    EXPECT_EQ(saved->parent_path(), home.path() / "velto-snapshots");
    EXPECT_TRUE(saved->filename().string().starts_with("velto-snapshot-"));
    EXPECT_TRUE(test::read_text(*saved).ends_with("Processes: 0\n"));
    EXPECT_EQ(logs.texts("velto_tui::app", log::Level::Info),
              std::vector<std::string>{"Snapshot saved to " + saved->string()});
    // Under the home folder, "~" stands for it.
    const std::string told = tui::save_snapshot_told(Snapshot{});
    EXPECT_TRUE(told.starts_with("Snapshot saved to " +
                                 (std::filesystem::path("~") / "velto-snapshots" / "velto-snapshot-").string()))
        << told;

    // A folder that cannot be made (a file stands in its place): no file,
    // no temporary leftovers, no log line, no crash.
    test::TempDir blocked;
    test::ScopedEnv blocked_home(test::kProfileFolderVariable, blocked.path().string());
    blocked.write("velto-snapshots", "not a folder");
    log::ScopedCapture quiet;
    EXPECT_FALSE(tui::save_snapshot(Snapshot{}).ok());
    // What the screen says: where the file went, or why it did not.
    const std::string failed = tui::save_snapshot_told(Snapshot{});
    EXPECT_TRUE(failed.starts_with("Failed to save the snapshot: ")) << failed;
    EXPECT_NE(failed.find((blocked.path() / "velto-snapshots").string()), std::string::npos) << failed;
    EXPECT_TRUE(quiet.texts("velto_tui::app", log::Level::Info).empty());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(blocked.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace velto
