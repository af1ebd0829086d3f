#pragma once
// The process view's rows: the snapshot's list filtered by category and
// search, kept sorted, and optionally grouped by name into a tree. Rows point
// into the state's snapshot and are valid until the next snapshot replaces it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/state.hpp"

namespace velto::model {

// ASCII capitals to small letters; every other byte unchanged.
std::string fold_ascii(std::string_view text);

// `folded_query` already passed through fold_ascii; empty matches everything.
bool matches_search(std::string_view folded_query, const ProcessStats& process);

// All keeps every process; Ai, Dev and Watch keep their own category.
bool passes_view_filter(ViewFilter filter, ProcessCategory category);

// A category filter or a search narrows the list: only then may "X" kill
// every row, and only then does the footer offer it.
bool rows_narrowed(const State& state);

// The processes that pass the view filter and the search, in list order;
// with the ended selected process at its place among them.
std::vector<const ProcessStats*> filtered_rows(const State& state);

// Whether a row is the selected process that has ended (State::ended_selection).
bool is_ended_row(const State& state, const ProcessStats* row);

// Two or more processes of one name, in tree view.
struct ProcessGroupRow {
    std::string group_name;
    std::vector<std::uint32_t> member_pids; // in row order
    std::size_t member_count = 0;
    std::uint64_t memory_sum = 0;
    std::uint64_t vram_sum = 0; // absent counted as 0
    float cpu_sum = 0.0f;
    bool expanded = false;
    ProcessCategory group_category = ProcessCategory::None; // Watch, then Ai, then Dev rank first
};

// A process, or a group of processes with the same name.
using TreeRow = std::variant<const ProcessStats*, ProcessGroupRow>;

// Groups sorted by the state's sort; an expanded group is followed by its
// members, a group of one is its process alone; the ended selected process
// at its place among them.
std::vector<TreeRow> tree_rows(const State& state);

// For each of `rows` (tree_rows of `state`): whether it is a member shown
// under its expanded group, rather than a group or a process alone. A process
// alone below an expanded group's members is no member of that group.
std::vector<bool> member_rows(const State& state, const std::vector<TreeRow>& rows);

// Rows of the current view: tree rows in tree view, else flat rows.
std::size_t visible_row_count(const State& state);

// Whether `a` goes before `b`. A NaN CPU value counts as lower than every
// number, so the order stays consistent whatever the readings.
bool compare_processes(const ProcessStats& a, const ProcessStats& b, SortColumn column, bool ascending);

// Stable: processes that compare equal keep their order.
void sort_process_list(std::vector<ProcessStats>& processes, SortColumn column, bool ascending);
// Sorts the state's snapshot by its current sort.
void sort_processes(State& state);

// Moves the selection by `step`, within the rows; nothing without rows. An
// ended row the selection leaves is gone.
void move_selection(State& state, int step);

// The ended row is gone; the selection keeps its index (so it lands on the
// row after it, within the rows). For every change of the rows or the
// selection other than a step.
void forget_ended_row(State& state);

// Expands or collapses the group at the selection (collapse on a member
// row closes the nearest group above and selects it).
void set_group_expanded(State& state, bool expand);

// Keeps a selection within the rows after they changed; none without rows.
void clamp_selection(State& state);

// What the selected row shows: a process (its pid and start time) or, in
// tree view, a group of processes (its name).
struct RowIdentity {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::optional<std::string> group_name; // set for a group row
};

// The identity of the selected row; nothing without a selection on a row.
std::optional<RowIdentity> selected_row(const State& state);

// After the rows changed (a new snapshot, another sort): the selection goes
// to the row that shows `followed` now and true; when it is gone, the
// selection keeps its place and so lands on the row that took it (within the
// rows), and false.
bool follow_selection(State& state, const std::optional<RowIdentity>& followed);

// The process the selected row shows (the ended one too); nullptr without a
// selection or on a group row.
const ProcessStats* selected_process(const State& state);

// A new snapshot replaces the state's: its processes sorted by the current
// sort, the selection kept on what it showed. When that was a process that
// is gone, in the process view, it stays as an ended row in its place.
void take_snapshot(State& state, Snapshot snapshot);

} // namespace velto::model
