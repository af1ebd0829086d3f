// Folding snapshots into the App: histories, candles, sort, selection and
// the two snapshot-driven events.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/rows.hpp"

#include "tui/fold.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using tui::FoldState;

// Copies the ring's contiguous view into a vector so a whole ring can be compared in one
// EXPECT_EQ; the expectations below read it in push order, oldest first (98.9, 100, NaN give {98,
// 100, 0}).
std::vector<std::uint64_t> ring_values(const model::SparklineBuf& ring)
{
    return {ring.contiguous().begin(), ring.contiguous().end()};
}

// A default snapshot with only the total CPU load set, so each fold below changes one input at a
// time.
Snapshot snapshot_at_cpu(float load)
{
    Snapshot s;
    s.cpu.total_load = load;
    return s;
}

// Trace: the leading readings 100 and 99.5 are dropped, 98.9 is the first one kept and is floored
// to 98; after it 100 is kept as is and NaN is stored as 0.
TEST(Fold, StartSpikesAreDroppedUntilTheFirstAcceptedSample)
{
    test::AppFixture fixture;
    FoldState state;
    Snapshot first = snapshot_at_cpu(100.0f);
    first.memory.used_percent = 42.5f;
    first.processes = {test::process(1, "init")};
    // Only the CPU sample is held back on a dropped reading: memory (42.5 floored to 42) and the
    // process list are still folded from the same snapshot.
    tui::apply_snapshot(fixture.app, std::move(first), state);
    EXPECT_TRUE(fixture.app.history.cpu_history.empty());
    EXPECT_TRUE(fixture.app.history.candles.empty());
    EXPECT_EQ(ring_values(fixture.app.history.mem_history), std::vector<std::uint64_t>{42});
    EXPECT_EQ(fixture.app.snapshot.processes.size(), 1u);
    // The GPU path event goes out on the very first fold, whether or not its CPU reading was kept.
    EXPECT_EQ(fixture.event_names(), std::vector<std::string>{"gpu_path"});

    tui::apply_snapshot(fixture.app, snapshot_at_cpu(99.5f), state);
    EXPECT_TRUE(fixture.app.history.cpu_history.empty());
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(98.9f), state);
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(100.0f), state);
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(std::nanf("")), state);
    EXPECT_EQ(ring_values(fixture.app.history.cpu_history), (std::vector<std::uint64_t>{98, 100, 0}));
    // Three kept samples give three candles here and leave nothing waiting in candle_samples, so
    // each kept sample closes a candle of its own in the default config.
    EXPECT_EQ(fixture.app.history.candles.size(), 3u);
    EXPECT_TRUE(fixture.app.history.candle_samples.empty());
    EXPECT_TRUE(fixture.event_names().empty()) << "gpu_path goes out once";
}

// Five samples 1..5 go into a ring of history_len candles: with 3 the ring keeps the candles of 3,
// 4 and 5, and with 0 it still keeps one candle, the newest.
TEST(Fold, TheCandleRingKeepsHistoryLenCandles)
{
    for (std::uint64_t len : {0u, 3u}) {
        Config config;
        config.general.history_len = len;
        test::AppFixture fixture(config);
        FoldState state;
        for (int i = 1; i <= 5; ++i) tui::apply_snapshot(fixture.app, snapshot_at_cpu(static_cast<float>(i)), state);
        const auto& candles = fixture.app.history.candles;
        // max(len, 1) is the size the ring is expected to reach: 0 gives 1 and 3 gives 3.
        ASSERT_EQ(candles.size(), std::max<std::size_t>(len, 1)) << len;
        EXPECT_EQ(candles.back().mean, 5.0f);
        // Each candle holds one sample, so its mean is that sample's load; the oldest kept candle
        // is 3 for len 3 and 5 for len 0.
        EXPECT_EQ(candles.front().mean, len == 0 ? 5.0f : 3.0f);
    }
}

TEST(Fold, GpuNetworkAndDiskRings)
{
    test::AppFixture fixture;
    FoldState state;
    Snapshot two_gpus = snapshot_at_cpu(10.0f);
    // GPU A has 512 of 2048 VRAM in use, which gives 25%; GPU B reports a total of 0.
    two_gpus.gpus = {GpuStats{"A", 55.5f, 512.0f, 2048.0f, 60.0f, 100.0f}, GpuStats{"B", 20.0f, 1.0f, 0.0f, 0, 0}};
    two_gpus.network.interfaces = {InterfaceStats{"eth0", 2047.9, -5.0}};
    two_gpus.disk.total_read_bytes_per_sec = std::nan("");
    two_gpus.disk.total_write_bytes_per_sec = 1e300;
    // Trace of the numbers expected below: GPU load 55.5 floors to 55; rx 2047.9 floors to 1, as
    // if it were counted in units of 1024; tx -5 clamps to 0; NaN disk read gives 0; 1e300 disk
    // write saturates at the uint64 maximum.
    tui::apply_snapshot(fixture.app, std::move(two_gpus), state);

    const auto& h = fixture.app.history;
    EXPECT_EQ(ring_values(h.gpu_history), std::vector<std::uint64_t>{55});
    EXPECT_EQ(ring_values(h.vram_history), std::vector<std::uint64_t>{25});
    // One history per GPU is kept, beside the first-GPU rings.
    ASSERT_EQ(h.gpu_histories.size(), 2u);
    EXPECT_EQ(ring_values(h.net_rx_history), std::vector<std::uint64_t>{1});
    EXPECT_EQ(ring_values(h.net_tx_history), std::vector<std::uint64_t>{0});
    EXPECT_EQ(ring_values(h.disk_read_history), std::vector<std::uint64_t>{0});
    EXPECT_EQ(ring_values(h.disk_write_history), std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()});

    // One GPU now, with no usable total; no interface at all.
    Snapshot one_gpu = snapshot_at_cpu(10.0f);
    // A VRAM total of 0 cannot give a percentage, so this fold pushes 0 onto the VRAM ring.
    one_gpu.gpus = {GpuStats{"A", 30.0f, 100.0f, 0.0f, 0, 0}};
    tui::apply_snapshot(fixture.app, std::move(one_gpu), state);
    EXPECT_EQ(ring_values(h.vram_history), (std::vector<std::uint64_t>{25, 0}));
    // The per-GPU list does not shrink when GPU B goes missing; only GPU A's ring gets the new
    // sample (2 against 1).
    EXPECT_EQ(h.gpu_histories.size(), 2u);
    EXPECT_EQ(h.gpu_histories[0].size(), 2u);
    EXPECT_EQ(h.gpu_histories[1].size(), 1u);
    // With no interface nothing is pushed onto the network rings, so rx still holds its single
    // sample.
    EXPECT_EQ(h.net_rx_history.size(), 1u);

    // Without GPUs the first-GPU rings stay as they are.
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(10.0f), state);
    // The GPU ring stays at 2 while the disk ring grows on every fold (3 folds, 3 samples), even
    // when the snapshot carries default disk rates.
    EXPECT_EQ(h.gpu_history.size(), 2u);
    EXPECT_EQ(h.disk_read_history.size(), 3u);
}

// Processes are made with memory pid*10, so pid 13 has the most and is expected first under the
// default sort.
TEST(Fold, SortsEachSnapshotAndKeepsTheSelectionInRange)
{
    test::AppFixture fixture;
    FoldState state;
    Snapshot many;
    for (std::uint32_t pid = 1; pid <= 13; ++pid) many.processes.push_back(test::process(pid, "p", pid * 10));
    tui::apply_snapshot(fixture.app, std::move(many), state);
    EXPECT_EQ(fixture.app.snapshot.processes.front().pid, 13u) << "largest memory first";

    // The selected process is gone: the selection keeps its place, within the rows.
    fixture.app.selection = 12;
    Snapshot few;
    // test::process without a memory argument gives all five the same memory, so only a stable
    // sort keeps 101 first.
    for (std::uint32_t pid = 101; pid <= 105; ++pid) few.processes.push_back(test::process(pid, "p"));
    tui::apply_snapshot(fixture.app, std::move(few), state);
    EXPECT_EQ(fixture.app.selection, 4u);
    EXPECT_EQ(fixture.app.snapshot.processes.front().pid, 101u) << "equal rows keep their order";

    // An empty snapshot leaves no row to select, and the selection is cleared instead of being
    // clamped.
    tui::apply_snapshot(fixture.app, Snapshot{}, state);
    EXPECT_FALSE(fixture.app.selection.has_value());
}

// Rows re-sort with every snapshot; the highlight must not wander from the
// process the user picked to whatever takes its row.
TEST(Fold, TheSelectionStaysOnItsProcessAsTheRowsResort)
{
    test::AppFixture fixture;
    FoldState state;
    const auto snapshot_with = [](std::vector<std::pair<std::uint32_t, std::uint64_t>> memory) {
        Snapshot s;
        for (const auto& [pid, bytes] : memory)
            s.processes.push_back(test::process(pid, "p" + std::to_string(pid), bytes));
        return s;
    };
    // Sorted by memory this is p1, p2, p3, p4, so index 1 is p2.
    tui::apply_snapshot(fixture.app, snapshot_with({{1, 400}, {2, 300}, {3, 200}, {4, 100}}), state);
    fixture.app.show_processes = true;
    fixture.app.selection = 1; // p2

    // p2 drops to 50 and the order becomes p1, p3, p4, p2; the selection follows p2 to index 3.
    tui::apply_snapshot(fixture.app, snapshot_with({{1, 400}, {2, 50}, {3, 200}, {4, 100}}), state);
    EXPECT_EQ(fixture.app.selection, 3u) << "p2 sank to the last row";
    // p5 with 900 goes to the top, p5, p1, p3, p4, p2, and moves p2 down to index 4.
    tui::apply_snapshot(fixture.app, snapshot_with({{5, 900}, {1, 400}, {2, 50}, {3, 200}, {4, 100}}), state);
    EXPECT_EQ(fixture.app.selection, 4u) << "a newcomer above pushed it down";

    // The selected process ended: its row stays in place, marked as ended,
    // through later samples, so the highlight never lands on a process the
    // user did not pick.
    for (int sample = 0; sample < 2; ++sample) {
        // p2 is absent here, yet the filtered rows still number five: the fifth is p2's ended row,
        // kept at index 4 and still the selected process.
        tui::apply_snapshot(fixture.app, snapshot_with({{5, 900}, {1, 400}, {3, 200}, {4, 100}}), state);
        EXPECT_EQ(fixture.app.selection, 4u);
        const std::vector<const ProcessStats*> rows = model::filtered_rows(fixture.app);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_TRUE(model::is_ended_row(fixture.app, rows[4]));
        EXPECT_EQ(rows[4]->pid, 2u);
        EXPECT_EQ(model::selected_process(fixture.app), rows[4]);
    }
    // Moving the selection leaves it behind: the ended row goes.
    model::move_selection(fixture.app, -1);
    EXPECT_FALSE(fixture.app.ended_selection.has_value());
    EXPECT_EQ(fixture.app.selection, 3u);
    EXPECT_EQ(model::selected_process(fixture.app)->pid, 4u);
}

// Keys can open the process view before the first sample, with no row to
// highlight; the first row is highlighted once there is one.
TEST(Fold, TheProcessViewHighlightsItsFirstRowOnceItHasRows)
{
    test::AppFixture fixture;
    FoldState state;
    fixture.app.show_processes = true;
    // With no processes, showing the process view does not create a selection.
    tui::apply_snapshot(fixture.app, Snapshot{}, state);
    EXPECT_FALSE(fixture.app.selection.has_value());

    Snapshot two;
    two.processes = {test::process(1, "alpha", 200), test::process(2, "beta", 100)};
    fixture.app.search_query = "beta";
    // A copy is folded so that two can be reused below; with the query "beta" only beta is in the
    // filtered rows, so index 0 points at beta even though alpha sorts above it.
    tui::apply_snapshot(fixture.app, Snapshot(two), state);
    EXPECT_EQ(fixture.app.selection, 0u);

    fixture.app.search_query = "gamma";
    // With a query that matches no row the selection is cleared, the same as with an empty
    // snapshot.
    tui::apply_snapshot(fixture.app, Snapshot(two), state);
    EXPECT_FALSE(fixture.app.selection.has_value()) << "no row matches";
    two.processes.push_back(test::process(3, "gamma", 300));
    // gamma now matches, and the selection returns to the first filtered row.
    tui::apply_snapshot(fixture.app, std::move(two), state);
    EXPECT_EQ(fixture.app.selection, 0u);
}

// A reading with nothing to compare with is no sample: no history or candle
// takes its 0, while the rest of the snapshot is folded. It was the start-up
// reading, so a full load after it is a real sample (a busy machine).
TEST(Fold, AReadingThatIsNoSampleStaysOutOfTheHistories)
{
    test::AppFixture fixture;
    FoldState state;
    Snapshot first = snapshot_at_cpu(0.0f);
    // The reading is marked unsampled, so its load of 0 reaches no CPU history, candle or candle
    // sample.
    first.cpu.sampled = false;
    first.memory.used_percent = 30.0f;
    tui::apply_snapshot(fixture.app, std::move(first), state);
    EXPECT_TRUE(fixture.app.history.cpu_history.empty());
    EXPECT_TRUE(fixture.app.history.candles.empty());
    EXPECT_TRUE(fixture.app.history.candle_samples.empty());
    EXPECT_EQ(ring_values(fixture.app.history.mem_history), std::vector<std::uint64_t>{30});

    // A full load right after the unsampled reading is kept, whereas the leading 100 in the first
    // test was dropped.
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(100.0f), state);
    tui::apply_snapshot(fixture.app, snapshot_at_cpu(12.0f), state);
    EXPECT_EQ(ring_values(fixture.app.history.cpu_history), (std::vector<std::uint64_t>{100, 12}));
    EXPECT_EQ(fixture.app.history.candles.size(), 2u);
}

// The chart is set to Disk so that the heartbeat's current_tab shows it, as "disk".
TEST(Fold, GpuPathOnceAndAHeartbeatEveryThreeHundredFolds)
{
    test::AppFixture fixture;
    fixture.app.chart_metric = tui::ChartMetric::Disk;
    FoldState state;
    Snapshot first;
    first.nvml_available = true;
    first.lhm_connected = true;
    first.gpus = {GpuStats{"RTX", 0, 0, 0, 0, 0}, GpuStats{"Arc", 0, 0, 0, 0, 0}};
    // With both nvml_available and lhm_connected set, the path reported is "nvml", which puts NVML
    // first.
    tui::apply_snapshot(fixture.app, std::move(first), state);
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& path = std::get<TelemetryEvent::GpuPath>(events[0].value);
    EXPECT_EQ(path.path, "nvml");
    EXPECT_EQ(path.device_count, 2u);
    EXPECT_EQ(path.device_names, (std::vector<std::string>{"RTX", "Arc"}));

    // This is the first fold plus folds 2..299, 299 in all, and none of them sends an event after
    // the GPU path.
    for (int i = 2; i < 300; ++i) tui::apply_snapshot(fixture.app, Snapshot{}, state);
    EXPECT_TRUE(fixture.events().empty());
    Snapshot busy;
    busy.processes = {test::process(1, "a"), test::process(2, "b")};
    busy.plugins.resize(3);
    // The 300th fold sends the heartbeat, and its counts come from this fold's snapshot: 2
    // processes and 3 plugins.
    tui::apply_snapshot(fixture.app, std::move(busy), state);
    events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& beat = std::get<TelemetryEvent::Heartbeat>(events[0].value);
    EXPECT_EQ(beat.current_tab, "disk");
    EXPECT_EQ(beat.process_count, 2u);
    EXPECT_EQ(beat.plugin_count, 3u);
}

TEST(Fold, GpuPathNamesTheSourceThatAnswered)
{
    // With lhm only the path is "lhm", with neither it is "none", and with nvml only it is "nvml".
    const std::tuple<bool, bool, const char*> cases[] = {
        {false, true, "lhm"}, {false, false, "none"}, {true, false, "nvml"}};
    for (auto [nvml, lhm, expected] : cases) {
        test::AppFixture fixture;
        FoldState state;
        Snapshot s;
        s.nvml_available = nvml;
        s.lhm_connected = lhm;
        // Each case uses a fresh fixture and state, because the GPU path goes out only on the
        // first fold of a state.
        tui::apply_snapshot(fixture.app, std::move(s), state);
        auto events = fixture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<TelemetryEvent::GpuPath>(events[0].value).path, expected);
    }
}

} // namespace
} // namespace velto
