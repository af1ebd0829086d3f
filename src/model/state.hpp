#pragma once
// The whole state of the terminal interface. The main thread owns it and is
// its only writer: the main loop folds snapshots into it, the key handler
// changes it, and the views only read it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "telemetry/client.hpp"
#include "tui/update_checker.hpp"
#include "ui/sparkline_buf.hpp"

namespace velto::tui {

// The sampling interval in milliseconds, shared with the sampler thread,
// which reads it before every sleep. Only the main thread writes it.
using SharedInterval = std::shared_ptr<std::atomic<std::uint64_t>>;

// One candle of the CPU chart, in percent of total CPU load.
struct Candle {
    float mean = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float q1 = 0.0f;
    float q3 = 0.0f;

    bool operator==(const Candle&) const = default;
};

enum class ViewFilter { All, Ai, Dev, Watch };
enum class ChartMetric { Cpu, Gpu, Mem, Net, Disk };
// In the order Tab cycles through.
enum class SortColumn { Name, Pid, Cpu, Memory, Vram };

// The texts settings.toml and the telemetry events use ("all", "cpu", "memory").
const char* to_text(ViewFilter filter);
const char* to_text(ChartMetric metric);
const char* to_text(SortColumn column);
// "Cpu", "Gpu", "Mem", "Net", "Disk".
const char* display_name(ChartMetric metric);
SortColumn next_sort_column(SortColumn column);

// One process a kill is meant for, copied from the row it was asked on, so
// it stays valid while newer snapshots arrive.
struct KillEntry {
    std::uint32_t process_id = 0;
    std::string process_name;
    std::uint64_t start_time = 0; // the sampler's, to recognise a reused pid

    bool operator==(const KillEntry&) const = default;
};

// A kill that waits for "y": one process, or a list killed in order.
struct PendingKill {
    struct Single {
        KillEntry process;
    };
    struct List {
        std::vector<KillEntry> entries;
    };
    std::variant<Single, List> target;
};

struct HistoryRings {
    ui::SparklineBuf cpu_history;     // total CPU load, whole percent
    std::deque<Candle> candles;       // closed CPU candles, oldest first
    std::vector<float> candle_samples; // samples of the candle still open
    std::size_t max_candles = 0;
    std::size_t samples_per_candle = 1;
    // The sampler's first reading, with nothing to compare with, came in:
    // the readings after it do not cover the start-up, so a high first
    // sample is a real one.
    bool start_reading_folded = false;
    ui::SparklineBuf mem_history;  // memory used, whole percent
    ui::SparklineBuf gpu_history;  // first GPU's utilization
    ui::SparklineBuf vram_history; // first GPU's video memory in use, percent
    std::vector<ui::SparklineBuf> gpu_histories; // one per GPU index, never shrunk
    ui::SparklineBuf net_rx_history; // first interface, KiB/s
    ui::SparklineBuf net_tx_history;
    ui::SparklineBuf disk_read_history; // all volumes, KiB/s
    ui::SparklineBuf disk_write_history;
};

// Every ring with room for `history_len` values. Fails, instead of ending
// the program, when the system cannot give that much memory.
Result<HistoryRings> make_history_rings(std::uint64_t history_len);

struct App {
    // `history` comes from make_history_rings with the configuration's
    // history_len.
    App(Config configuration, HistoryRings history, TelemetryClient telemetry_client,
        SharedInterval refresh_interval);

    Snapshot snapshot; // processes kept sorted by the current sort
    HistoryRings history;
    Config configuration;
    UpdateChecker update_checker;
    SharedInterval refresh_interval;
    std::string search_query; // empty: no search
    std::unordered_set<std::string> expanded_groups; // tree view
    std::optional<PendingKill> pending_kill;
    std::optional<std::string> status_message; // outcome of the last kill
    TelemetryClient telemetry_client;

    std::optional<std::size_t> selection; // row of the current row list
    std::size_t scroll_offset = 0;
    std::uint16_t split_pct = 58; // chart panel's share of the middle band, 30..70
    bool show_processes = false;
    bool sort_ascending = false;
    bool horizon = false;
    bool show_help = false;
    bool show_about = false;
    bool show_update = false;
    bool quit = false;
    bool search_mode = false;
    bool tree_view = false;
    bool telemetry_enabled = false; // the choice saved at quit, not the running client
    ViewFilter view_filter = ViewFilter::All;
    ChartMetric chart_metric = ChartMetric::Cpu;
    SortColumn sort_column = SortColumn::Memory;

    std::uint64_t refresh_ms() const { return refresh_interval->load(); }
};

// The interface choices of the settings record; unknown texts take the
// defaults, split_pct is kept within 30..70.
void apply_user_settings(App& app, const UserSettings& settings);

// The record to save at quit: the App's choices and the current interval,
// everything else as loaded at start.
UserSettings to_user_settings(const App& app, const UserSettings& loaded);

} // namespace velto::tui
