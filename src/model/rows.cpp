#include "model/rows.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace velto::model {
namespace {

char fold_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class T>
int three_way(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_names(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(fold_byte(a[i]));
        const auto y = static_cast<unsigned char>(fold_byte(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return three_way(a.size(), b.size());
}

// NaN below every number: "equal to everything" would not be an ordering
// at all, and a sort given one may leave the list in any state.
int compare_cpu(float a, float b)
{
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return three_way(!a_nan, !b_nan);
    return three_way(a, b);
}

bool goes_before(int order, bool ascending) { return ascending ? order < 0 : order > 0; }

int compare_by(const ProcessStats& a, const ProcessStats& b, SortColumn column)
{
    switch (column) {
    case SortColumn::Name: return compare_names(a.name, b.name);
    case SortColumn::Pid: return three_way(a.pid, b.pid);
    case SortColumn::Cpu: return compare_cpu(a.cpu_percent, b.cpu_percent);
    case SortColumn::Memory: return three_way(a.memory_bytes, b.memory_bytes);
    case SortColumn::Vram: return three_way(a.vram_bytes.value_or(0), b.vram_bytes.value_or(0));
    }
    return 0;
}

struct ProcessGroup {
    std::string_view group_name;
    std::vector<const ProcessStats*> members;
    std::uint64_t memory_sum = 0;
    std::uint64_t vram_sum = 0;
    float cpu_sum = 0.0f;
};

int compare_groups(const ProcessGroup& a, const ProcessGroup& b, SortColumn column)
{
    switch (column) {
    case SortColumn::Name: return compare_names(a.group_name, b.group_name);
    case SortColumn::Pid: return three_way(a.members.front()->pid, b.members.front()->pid);
    case SortColumn::Cpu: return compare_cpu(a.cpu_sum, b.cpu_sum);
    case SortColumn::Memory: return three_way(a.memory_sum, b.memory_sum);
    case SortColumn::Vram: return three_way(a.vram_sum, b.vram_sum);
    }
    return 0;
}

int category_rank(ProcessCategory category)
{
    switch (category) {
    case ProcessCategory::Watch: return 3;
    case ProcessCategory::Ai: return 2;
    case ProcessCategory::Dev: return 1;
    case ProcessCategory::None: return 0;
    }
    return 0;
}

// Calls `visit(index, process)` for each flat row in order, without building
// the rows, until it returns true; returns the number of rows visited.
template <class Visit>
std::size_t visit_flat_rows(const State& state, Visit visit)
{
    const std::string query = fold_ascii(state.search_query);
    const ProcessStats* ended = state.ended_selection ? &state.ended_selection->process : nullptr;
    const std::size_t ended_at = state.ended_selection ? state.ended_selection->row : 0;
    std::size_t index = 0;
    for (const ProcessStats& p : state.snapshot.processes) {
        if (!passes_view_filter(state.view_filter, p.category) || !matches_search(query, p)) continue;
        if (ended && index == ended_at) {
            if (visit(index++, *std::exchange(ended, nullptr))) return index;
        }
        if (visit(index++, p)) return index;
    }
    if (ended) visit(index++, *ended);
    return index;
}

std::size_t flat_row_count(const State& state)
{
    return visit_flat_rows(state, [](std::size_t, const ProcessStats&) { return false; });
}

} // namespace

bool passes_view_filter(ViewFilter filter, ProcessCategory category)
{
    switch (filter) {
    case ViewFilter::All: return true;
    case ViewFilter::Ai: return category == ProcessCategory::Ai;
    case ViewFilter::Dev: return category == ProcessCategory::Dev;
    case ViewFilter::Watch: return category == ProcessCategory::Watch;
    }
    return true;
}

std::string fold_ascii(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) c = fold_byte(c);
    return folded;
}

bool matches_search(std::string_view folded_query, const ProcessStats& process)
{
    if (folded_query.empty()) return true;
    const auto& name = process.name;
    const auto found = std::search(name.begin(), name.end(), folded_query.begin(), folded_query.end(),
                                   [](char n, char q) { return fold_byte(n) == q; });
    return found != name.end();
}

bool rows_narrowed(const State& state) { return state.view_filter != ViewFilter::All || !state.search_query.empty(); }

std::vector<const ProcessStats*> filtered_rows(const State& state)
{
    std::vector<const ProcessStats*> rows;
    visit_flat_rows(state, [&](std::size_t, const ProcessStats& process) {
        rows.push_back(&process);
        return false;
    });
    return rows;
}

bool is_ended_row(const State& state, const ProcessStats* row)
{
    return state.ended_selection && row == &state.ended_selection->process;
}

std::vector<TreeRow> tree_rows(const State& state)
{
    std::vector<ProcessGroup> groups;
    std::unordered_map<std::string_view, std::size_t> index_of;
    for (const ProcessStats* process : filtered_rows(state)) {
        if (is_ended_row(state, process)) continue;
        auto [found, fresh] = index_of.try_emplace(process->name, groups.size());
        if (fresh) groups.push_back(ProcessGroup{process->name, {}, 0, 0, 0.0f});
        ProcessGroup& group = groups[found->second];
        group.members.push_back(process);
        group.memory_sum += process->memory_bytes;
        group.vram_sum += process->vram_bytes.value_or(0);
        group.cpu_sum += process->cpu_percent;
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const ProcessGroup& a, const ProcessGroup& b) {
        return goes_before(compare_groups(a, b, state.sort_column), state.sort_ascending);
    });

    std::vector<TreeRow> rows;
    rows.reserve(groups.size());
    for (const ProcessGroup& group : groups) {
        if (group.members.size() == 1) {
            rows.emplace_back(group.members.front());
            continue;
        }
        ProcessGroupRow row;
        row.group_name = std::string(group.group_name);
        row.member_count = group.members.size();
        row.memory_sum = group.memory_sum;
        row.vram_sum = group.vram_sum;
        row.cpu_sum = group.cpu_sum;
        row.expanded = state.expanded_groups.contains(row.group_name);
        for (const ProcessStats* member : group.members) {
            row.member_pids.push_back(member->pid);
            if (category_rank(member->category) > category_rank(row.group_category))
                row.group_category = member->category;
        }
        const bool expanded = row.expanded;
        rows.emplace_back(std::move(row));
        if (expanded) {
            for (const ProcessStats* member : group.members) rows.emplace_back(member);
        }
    }
    if (state.ended_selection) {
        // Put at the end, then turned into its place.
        const std::size_t at = std::min(state.ended_selection->row, rows.size());
        rows.emplace_back(std::in_place_type<const ProcessStats*>, &state.ended_selection->process);
        std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(at), rows.end() - 1, rows.end());
    }
    return rows;
}

std::vector<bool> member_rows(const State& state, const std::vector<TreeRow>& rows)
{
    std::vector<bool> members(rows.size(), false);
    // The expanded group whose members the rows are going through.
    const std::string* open_group = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto* group = std::get_if<ProcessGroupRow>(&rows[i])) {
            open_group = group->expanded ? &group->group_name : nullptr;
            continue;
        }
        const ProcessStats* process = std::get<const ProcessStats*>(rows[i]);
        // A name belongs to one group only, so a process of another name is
        // one alone and the group's members are over.
        members[i] = open_group && process->name == *open_group;
        // The ended row keeps the place it had, which may now be among the
        // members of a group it never belonged to: it ends no group's members.
        if (!members[i] && !is_ended_row(state, process)) open_group = nullptr;
    }
    return members;
}

std::size_t visible_row_count(const State& state)
{
    return state.tree_view ? tree_rows(state).size() : flat_row_count(state);
}

bool compare_processes(const ProcessStats& a, const ProcessStats& b, SortColumn column, bool ascending)
{
    return goes_before(compare_by(a, b, column), ascending);
}

void sort_process_list(std::vector<ProcessStats>& processes, SortColumn column, bool ascending)
{
    if (processes.size() < 2) return;
    // The order is found over pointers and each record then moved once: a
    // merge sort moves every element about log n times, and a record, with
    // its name and label, is large.
    std::vector<ProcessStats*> order;
    order.reserve(processes.size());
    for (ProcessStats& process : processes) order.push_back(&process);
    std::stable_sort(order.begin(), order.end(), [&](const ProcessStats* a, const ProcessStats* b) {
        return compare_processes(*a, *b, column, ascending);
    });
    std::vector<ProcessStats> sorted;
    sorted.reserve(processes.size());
    for (ProcessStats* process : order) sorted.push_back(std::move(*process));
    processes = std::move(sorted);
}

void sort_processes(State& state)
{
    sort_process_list(state.snapshot.processes, state.sort_column, state.sort_ascending);
}

void move_selection(State& state, int step)
{
    const std::size_t count = visible_row_count(state);
    if (count == 0) return;
    const auto current = static_cast<long long>(state.selection.value_or(0));
    const long long moved = std::clamp<long long>(current + step, 0, static_cast<long long>(count) - 1);
    state.selection = static_cast<std::size_t>(moved);
    if (!state.ended_selection) return;
    // The ended row goes; the rows below it move up one.
    const std::size_t ended_at = std::min(state.ended_selection->row, count - 1);
    state.ended_selection.reset();
    if (*state.selection > ended_at) --*state.selection;
    clamp_selection(state);
}

void forget_ended_row(State& state)
{
    if (!state.ended_selection) return;
    state.ended_selection.reset();
    clamp_selection(state);
}

void set_group_expanded(State& state, bool expand)
{
    const std::vector<TreeRow> rows = tree_rows(state);
    const std::size_t i = state.selection.value_or(0);
    if (i >= rows.size()) return;

    if (const auto* group = std::get_if<ProcessGroupRow>(&rows[i])) {
        if (expand && !group->expanded) state.expanded_groups.insert(group->group_name);
        if (!expand && group->expanded) state.expanded_groups.erase(group->group_name);
        return;
    }
    if (expand) return;
    for (std::size_t g = i; g-- > 0;) {
        if (const auto* group = std::get_if<ProcessGroupRow>(&rows[g])) {
            state.expanded_groups.erase(group->group_name);
            state.selection = g;
            return;
        }
    }
}

void clamp_selection(State& state)
{
    if (!state.selection) return;
    const std::size_t count = visible_row_count(state);
    if (count == 0)
        state.selection.reset();
    else
        state.selection = std::min(*state.selection, count - 1);
}

namespace {

bool is_process(const ProcessStats& process, const RowIdentity& identity)
{
    return process.pid == identity.pid && process.start_time == identity.start_time;
}

// A group is followed by its name, also once one member is left and it shows
// as a plain row; a process, also once it has joined a group of its name.
bool shows(const TreeRow& row, const RowIdentity& identity)
{
    if (const auto* group = std::get_if<ProcessGroupRow>(&row)) {
        if (identity.group_name) return group->group_name == *identity.group_name;
        const auto& pids = group->member_pids;
        return std::find(pids.begin(), pids.end(), identity.pid) != pids.end();
    }
    const ProcessStats& process = *std::get<const ProcessStats*>(row);
    return identity.group_name ? process.name == *identity.group_name : is_process(process, identity);
}

std::optional<std::size_t> find_tree_row(const std::vector<TreeRow>& rows, const RowIdentity& identity)
{
    // A row of the same kind first: an expanded group's members share its
    // name, and a process's group holds its pid.
    const bool group = identity.group_name.has_value();
    for (bool same_kind : {true, false}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool kind_matches = std::holds_alternative<ProcessGroupRow>(rows[i]) == group;
            if (kind_matches == same_kind && shows(rows[i], identity)) return i;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<RowIdentity> selected_row(const State& state)
{
    if (!state.selection) return std::nullopt;
    const std::size_t i = *state.selection;
    if (state.tree_view) {
        const std::vector<TreeRow> rows = tree_rows(state);
        if (i >= rows.size()) return std::nullopt;
        if (const auto* group = std::get_if<ProcessGroupRow>(&rows[i])) return RowIdentity{0, 0, group->group_name};
        const ProcessStats& process = *std::get<const ProcessStats*>(rows[i]);
        return RowIdentity{process.pid, process.start_time, std::nullopt};
    }
    std::optional<RowIdentity> identity;
    visit_flat_rows(state, [&](std::size_t index, const ProcessStats& process) {
        if (index == i) identity = RowIdentity{process.pid, process.start_time, std::nullopt};
        return index == i;
    });
    return identity;
}

bool follow_selection(State& state, const std::optional<RowIdentity>& followed)
{
    std::optional<std::size_t> found;
    if (followed && state.tree_view) {
        found = find_tree_row(tree_rows(state), *followed);
    } else if (followed) {
        visit_flat_rows(state, [&](std::size_t index, const ProcessStats& process) {
            if (is_process(process, *followed)) found = index;
            return found.has_value();
        });
    }
    if (found)
        state.selection = *found;
    else
        clamp_selection(state);
    return found.has_value();
}

const ProcessStats* selected_process(const State& state)
{
    if (!state.selection) return nullptr;
    const std::size_t i = *state.selection;
    if (state.tree_view) {
        const std::vector<TreeRow> rows = tree_rows(state);
        if (i >= rows.size()) return nullptr;
        const auto* process = std::get_if<const ProcessStats*>(&rows[i]);
        return process ? *process : nullptr;
    }
    const ProcessStats* found = nullptr;
    visit_flat_rows(state, [&](std::size_t index, const ProcessStats& process) {
        if (index == i) found = &process;
        return index == i;
    });
    return found;
}

void take_snapshot(State& state, Snapshot snapshot)
{
    const std::optional<RowIdentity> selected = selected_row(state);
    std::optional<ProcessStats> shown;
    if (state.show_processes && !state.ended_selection) {
        if (const ProcessStats* process = selected_process(state)) shown = *process;
    }
    const std::optional<std::size_t> was_at = state.selection;
    state.snapshot = std::move(snapshot);
    sort_processes(state);
    if (follow_selection(state, selected) || !shown || !was_at) return;
    // Nothing shows the selected process any more: it ended (or left the
    // rows some other way). Its row stays where the user saw it.
    const std::size_t count = visible_row_count(state);
    state.ended_selection = EndedRow{std::move(*shown), std::min(*was_at, count)};
    state.selection = state.ended_selection->row;
}

} // namespace velto::model
