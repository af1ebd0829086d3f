#pragma once
// The state of the terminal interface: the view choices, the history rings
// and candles, the process table's state. The main thread owns it and is its
// only writer: the main loop folds snapshots into it, the key handler changes
// it, and the views only read it. The services behind it (telemetry, the
// release check, the sampler's interval) stay with the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "model/candle.hpp"
#include "model/sparkline_buf.hpp"
#include "model/update_state.hpp"

namespace velto::model {

enum class ViewFilter { All, Ai, Dev, Watch };
enum class ChartMetric { Cpu, Gpu, Mem, Net, Disk };
// In the order Tab cycles through.
enum class SortColumn { Name, Pid, Cpu, Memory, Vram };

// The texts settings.toml and the telemetry events use ("all", "cpu", "memory").
const char* to_text(ViewFilter filter);
const char* to_text(ChartMetric metric);
const char* to_text(SortColumn column);
// "horizon" or "default", as settings.toml and telemetry name the chart mode.
const char* chart_mode_text(bool horizon);
// The choice a settings text names; the default choice for any other text.
ViewFilter view_filter_from_text(std::string_view text);
ChartMetric chart_metric_from_text(std::string_view text);
SortColumn sort_column_from_text(std::string_view text);
bool horizon_from_text(std::string_view text);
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
    SparklineBuf cpu_history;          // total CPU load, whole percent
    std::deque<Candle> candles;        // closed CPU candles, oldest first
    std::vector<float> candle_samples; // samples of the candle still open
    std::size_t max_candles = 0;
    std::size_t samples_per_candle = 1;
    // The sampler's first reading, with nothing to compare with, came in:
    // the readings after it do not cover the start-up, so a high first
    // sample is a real one.
    bool start_reading_folded = false;
    SparklineBuf mem_history;                // memory used, whole percent
    SparklineBuf gpu_history;                // first GPU's utilization
    SparklineBuf vram_history;               // first GPU's video memory in use, percent
    std::vector<SparklineBuf> gpu_histories; // one per GPU index, never shrunk
    SparklineBuf net_rx_history;             // first interface, KiB/s
    SparklineBuf net_tx_history;
    SparklineBuf disk_read_history; // all volumes, KiB/s
    SparklineBuf disk_write_history;
    SparklineBuf sample_ms; // when each sample was taken, steady-clock milliseconds
};

// The time the newest `samples` samples cover, from the first of them to
// the last; zero for fewer than two.
std::chrono::milliseconds history_span(const HistoryRings& history, std::size_t samples);

// Every ring with room for `history_len` values. Fails, instead of ending
// the program, when the system cannot give that much memory.
Result<HistoryRings> make_history_rings(std::uint64_t history_len);

// The selected process ended: its row stays where it was, marked as ended,
// until the user moves the selection, so that the highlight (and a kill key)
// never jumps to a process the user did not choose.
struct EndedRow {
    ProcessStats process; // as the last sample that listed it showed it
    std::size_t row = 0;  // where it stands among the rows
};

// The box drawn over the frame, if any: one at a time.
enum class Overlay { None, Help, About, Update };

struct State {
    // `history` comes from make_history_rings with the configuration's
    // history_len; `refresh_ms` is the sampling interval to start with.
    State(HistoryRings history, std::uint64_t refresh_ms);

    Snapshot snapshot; // processes kept sorted by the current sort
    HistoryRings history;
    std::string search_query;                        // empty: no search
    std::unordered_set<std::string> expanded_groups; // tree view
    std::optional<PendingKill> pending_kill;
    std::optional<std::string> status_message; // outcome of the last kill or snapshot save
    std::optional<EndedRow> ended_selection;
    UpdateState update; // the release check's state as last looked at

    std::optional<std::size_t> selection; // row of the current row list
    std::size_t scroll_offset = 0;
    std::size_t table_rows = 0;   // rows the process table's window showed last, the step of a page
    bool sampled = false;         // a sample has come in; before it, every figure is still coming
    std::uint64_t refresh_ms;     // the sampling interval chosen
    std::uint16_t split_pct = 58; // chart panel's share of the middle band, 30..70
    bool show_processes = false;
    bool sort_ascending = false;
    bool horizon = false;
    Overlay overlay = Overlay::None;
    bool quit = false;
    bool search_mode = false;
    bool tree_view = false;
    bool telemetry_enabled = false; // the choice saved at quit, not the running client
    ViewFilter view_filter = ViewFilter::All;
    ChartMetric chart_metric = ChartMetric::Cpu;
    SortColumn sort_column = SortColumn::Memory;
};

} // namespace velto::model
