// Process rows: search, filter, sort (NaN included) and the name tree.
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "model/rows.hpp"
#include "unit/model/state_fixture.hpp"

namespace velto {
namespace {

using model::SortColumn;

// Row pointers turned into names so a whole result compares in one EXPECT_EQ.
std::vector<std::string> names(const std::vector<const ProcessStats*>& rows)
{
    std::vector<std::string> out;
    for (const ProcessStats* row : rows) out.push_back(row->name);
    return out;
}

// The pid order of a sorted list.
std::vector<std::uint32_t> pids(const std::vector<ProcessStats>& processes)
{
    std::vector<std::uint32_t> out;
    for (const ProcessStats& p : processes) out.push_back(p.pid);
    return out;
}

// "name" for a process row, "[name xN]" or "[name xN]+" (expanded) for a group.
std::vector<std::string> describe(const std::vector<model::TreeRow>& rows)
{
    std::vector<std::string> out;
    for (const model::TreeRow& row : rows) {
        if (const auto* process = std::get_if<const ProcessStats*>(&row)) {
            out.push_back((*process)->name);
        } else {
            // A row holding no process pointer must be a group; std::get throws bad_variant_access
            // otherwise.
            const auto& group = std::get<model::ProcessGroupRow>(row);
            out.push_back("[" + group.group_name + " x" + std::to_string(group.member_count) + "]" +
                          (group.expanded ? "+" : ""));
        }
    }
    return out;
}

TEST(ProcessRows, SearchFoldsAsciiCapitalsOnlyAndFilterTakesTheCategory)
{
    test::StateFixture fixture;
    auto& processes = fixture.state.snapshot.processes;
    // Pairs of names differing in case, one pair with accented capitals, test how far case folding
    // goes.
    processes = {test::process(1, "chrome.exe"), test::process(2, "Chrome.exe", 0, 0, ProcessCategory::Ai),
                 test::process(3, "ÉDIT"), test::process(4, "édit", 0, 0, ProcessCategory::Dev),
                 test::process(5, "code")};
    // chrome.exe is flagged as an AI workload but keeps the default category, so the AI filter
    // leaves it out.
    processes[0].is_ai_workload = true; // the filter looks at the category only

    struct Case {
        const char* query;
        model::ViewFilter filter;
        std::vector<std::string> rows;
    };
    // "CHROME" matches both chromes since ASCII capitals fold; "Édit" matches "ÉDIT" but not
    // "édit", since only "dit" folds and É stays distinct from é; "dit" with the Dev filter finds
    // only "édit", the one in that category.
    const Case cases[] = {
        {"CHROME", model::ViewFilter::All, {"chrome.exe", "Chrome.exe"}},
        {"", model::ViewFilter::Ai, {"Chrome.exe"}},
        {"ÉDIT", model::ViewFilter::All, {"ÉDIT"}},
        {"Édit", model::ViewFilter::All, {"ÉDIT"}},
        {"dit", model::ViewFilter::Dev, {"édit"}},
        {"1", model::ViewFilter::All, {}}, // the pid is not searched
        {"", model::ViewFilter::Watch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        fixture.state.search_query = c.query;
        fixture.state.view_filter = c.filter;
        EXPECT_EQ(names(model::filtered_rows(fixture.state)), c.rows);
        // In the flat view the visible count is the filtered row count.
        EXPECT_EQ(model::visible_row_count(fixture.state), c.rows.size());
    }
}

TEST(ProcessRows, SortsByEachColumnStably)
{
    auto fixture_list = [] {
        // Equal memory and cpu for pids 3 and 4, and names differing in case, test stability and
        // name order.
        std::vector<ProcessStats> list = {test::process(3, "cherry", 300, 5.0f), test::process(1, "Banana", 100, 50.0f),
                                          test::process(4, "apple", 300, 5.0f), test::process(2, "app", 200, 1.0f)};
        // Only cherry and apple get a video memory value, apple an explicit 0; the other two have
        // none set.
        list[0].vram_bytes = 10;
        list[2].vram_bytes = 0;
        return list;
    };
    struct Case {
        SortColumn column;
        bool ascending;
        std::vector<std::uint32_t> order;
    };
    // Name ascending app, apple, Banana, cherry ignores case; ties such as 3 and 4 keep their
    // input order in both directions, so descending memory gives 3, 4 and ascending gives 3, 4
    // too.
    const Case cases[] = {
        {SortColumn::Name, true, {2, 4, 1, 3}},
        {SortColumn::Name, false, {3, 1, 4, 2}},
        {SortColumn::Pid, true, {1, 2, 3, 4}},
        {SortColumn::Cpu, false, {1, 3, 4, 2}},
        {SortColumn::Memory, false, {3, 4, 2, 1}},
        {SortColumn::Memory, true, {1, 2, 3, 4}},
        // Absent video memory counts as 0 and keeps its place among the zeros.
        {SortColumn::Vram, false, {3, 1, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(model::to_text(c.column)) + (c.ascending ? " asc" : " desc"));
        // A fresh list for each case, so every sort starts from the same input order.
        auto list = fixture_list();
        model::sort_process_list(list, c.column, c.ascending);
        EXPECT_EQ(pids(list), c.order);
    }
}

TEST(ProcessRows, NanCpuReadingsSortBelowEveryNumber)
{
    const float nan = std::nanf("");
    std::vector<ProcessStats> list;
    // Seven loads per round, three of them NaN: ten rounds give 70 rows, 40 numbers and 30 NaN,
    // with each pid equal to the row's index so input order is pid order.
    const float loads[] = {nan, 3.0f, nan, 1.0f, 2.0f, -1.0f, nan};
    // Enough rows for the merge paths of the sort, not only its insertion paths.
    for (int round = 0; round < 10; ++round)
        for (float load : loads) list.push_back(test::process(static_cast<std::uint32_t>(list.size()), "p", 0, load));

    model::sort_process_list(list, SortColumn::Cpu, false);
    const std::size_t numbers = 40;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first 40 rows hold numbers in non-increasing order and all the rest are NaN.
        EXPECT_EQ(std::isnan(list[i].cpu_percent), i >= numbers) << i;
        if (i > 0 && i < numbers) {
            EXPECT_GE(list[i - 1].cpu_percent, list[i].cpu_percent) << i;
        }
    }
    // Starts inside the NaN block, so only NaN rows are compared with each other.
    for (std::size_t i = numbers + 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].pid, list[i].pid) << "NaN rows keep their order";

    model::sort_process_list(list, SortColumn::Cpu, true);
    // Ascending reverses the whole order, so NaN rows come first and the largest load last.
    EXPECT_TRUE(std::isnan(list.front().cpu_percent));
    EXPECT_EQ(list.back().cpu_percent, 3.0f);
}

TEST(ProcessTree, GroupsByExactNameAndSortsTheGroups)
{
    test::StateFixture fixture;
    // The two node.exe rows share an exact name and form a group; code.exe and Code.exe differ in
    // case and stay separate rows.
    fixture.state.snapshot.processes = {
        test::process(10, "node.exe", 100, 1.0f),
        test::process(11, "code.exe", 150, 1.0f),
        test::process(12, "node.exe", 100, 2.0f, ProcessCategory::Dev),
        test::process(13, "Code.exe", 10),
    };
    fixture.state.snapshot.processes[0].vram_bytes = 7;
    fixture.state.tree_view = true;
    fixture.state.sort_column = SortColumn::Memory;

    auto rows = model::tree_rows(fixture.state);
    // By memory the group, with its summed 200, comes before code.exe at 150 and Code.exe at 10.
    EXPECT_EQ(describe(rows), (std::vector<std::string>{"[node.exe x2]", "code.exe", "Code.exe"}));
    const auto& group = std::get<model::ProcessGroupRow>(rows[0]);
    EXPECT_EQ(group.member_pids, (std::vector<std::uint32_t>{10, 12}));
    EXPECT_EQ(group.memory_sum, 200u);
    // Only pid 10 has video memory, so the group's sum is its 7.
    EXPECT_EQ(group.vram_sum, 7u);
    EXPECT_FLOAT_EQ(group.cpu_sum, 3.0f);
    // The group takes Dev from its second member although the first has the default category.
    EXPECT_EQ(group.group_category, ProcessCategory::Dev);

    // By pid the group, whose members start at 10, comes before 11 and 13.
    fixture.state.sort_column = SortColumn::Pid;
    fixture.state.sort_ascending = true;
    EXPECT_EQ(describe(model::tree_rows(fixture.state)),
              (std::vector<std::string>{"[node.exe x2]", "code.exe", "Code.exe"}));
    // By name, code.exe before Code.exe before node.exe: case does not decide the order.
    fixture.state.sort_column = SortColumn::Name;
    EXPECT_EQ(describe(model::tree_rows(fixture.state)),
              (std::vector<std::string>{"code.exe", "Code.exe", "[node.exe x2]"}));
}

TEST(ProcessTree, ExpandAndCollapseFollowTheSelection)
{
    test::StateFixture fixture;
    fixture.state.snapshot.processes = {test::process(1, "node", 500), test::process(2, "node", 400),
                                        test::process(3, "code", 300), test::process(4, "bash", 200)};
    fixture.state.tree_view = true;
    auto& app = fixture.state;

    // Row 0 is the node group; expanding it shows its two members under the "+" row.
    app.selection = 0;
    model::set_group_expanded(app, true);
    EXPECT_EQ(describe(model::tree_rows(app)),
              (std::vector<std::string>{"[node x2]+", "node", "node", "code", "bash"}));

    // Left on a member closes its group and selects the group row.
    app.selection = 2;
    model::set_group_expanded(app, false);
    // Closing the group leaves three rows: the group, code and bash.
    EXPECT_EQ(app.selection, 0u);
    EXPECT_EQ(model::visible_row_count(app), 3u);

    // Left on a plain row closes the nearest group above it, expanded or not.
    app.expanded_groups.insert("node");
    // Row 4 is bash, below the expanded node group's members, code and the group row itself.
    app.selection = 4;
    model::set_group_expanded(app, false);
    EXPECT_EQ(app.selection, 0u);
    EXPECT_TRUE(app.expanded_groups.empty());

    // With no group above, nothing happens.
    app.snapshot.processes = {test::process(4, "bash", 200), test::process(1, "node", 100),
                              test::process(2, "node", 50)};
    // bash at 200 outranks the node group's summed 150, so row 0 is bash with no group above it.
    app.selection = 0;
    model::set_group_expanded(app, false);
    EXPECT_EQ(app.selection, 0u);
    app.selection = 9; // beyond the rows
    model::set_group_expanded(app, true);
    // Expanding with the selection past the last row does nothing.
    EXPECT_TRUE(app.expanded_groups.empty());
}

// Only the rows right below an expanded group, of its name, are its members;
// a process alone after them is one alone, as is one after a collapsed
// group. The ended selected row keeps its place among a group's members
// without ending them.
TEST(ProcessTree, OnlyAGroupsOwnRowsAreItsMembers)
{
    test::StateFixture fixture;
    auto& app = fixture.state;
    app.tree_view = true;
    app.snapshot.processes = {test::process(1, "keeper", 900), test::process(2, "keeper", 800),
                              test::process(3, "panel", 700),  test::process(4, "node", 300),
                              test::process(5, "node", 250),   test::process(6, "bash", 100)};
    // Renders the rows and indents each one member_rows flags as a member of a group.
    const auto members = [&] {
        const std::vector<model::TreeRow> rows = model::tree_rows(app);
        std::vector<std::string> out = describe(rows);
        const std::vector<bool> flags = model::member_rows(app, rows);
        EXPECT_EQ(flags.size(), rows.size());
        for (std::size_t i = 0; i < out.size() && i < flags.size(); ++i)
            if (flags[i]) out[i] = "  " + out[i];
        return out;
    };
    using Rows = std::vector<std::string>;

    // With every group collapsed no row is flagged.
    EXPECT_EQ(members(), (Rows{"[keeper x2]", "panel", "[node x2]", "bash"}));
    app.expanded_groups = {"keeper"};
    EXPECT_EQ(members(), (Rows{"[keeper x2]+", "  keeper", "  keeper", "panel", "[node x2]", "bash"}));
    app.expanded_groups = {"keeper", "node"};
    EXPECT_EQ(members(),
              (Rows{"[keeper x2]+", "  keeper", "  keeper", "panel", "[node x2]+", "  node", "  node", "bash"}));

    // The selected "gone" ended where the first keeper member was.
    app.ended_selection = model::EndedRow{test::process(9, "gone", 950), 1};
    // The ended "gone" is put back at row 1, right under the group, but is not flagged, since its
    // name is not the group's.
    EXPECT_EQ(members(), (Rows{"[keeper x2]+", "gone", "  keeper", "  keeper", "panel", "[node x2]+", "  node",
                               "  node", "bash"}));
    // An ended member of the group stands among the members still.
    app.ended_selection = model::EndedRow{test::process(9, "keeper", 950), 2};
    EXPECT_EQ(members(), (Rows{"[keeper x2]+", "  keeper", "  keeper", "  keeper", "panel", "[node x2]+", "  node",
                               "  node", "bash"}));
}

TEST(ProcessRows, SelectionMovesAndClampsWithinTheRows)
{
    test::StateFixture fixture;
    auto& app = fixture.state;
    // With no rows there is nothing to select, whatever the step.
    model::move_selection(app, 1);
    EXPECT_FALSE(app.selection.has_value()) << "no rows, no selection";

    app.snapshot.processes = {test::process(1, "a"), test::process(2, "b"), test::process(3, "c")};
    // From no selection, +1 lands on row 1 and -1 on row 0, as if the selection had been on row 0.
    model::move_selection(app, 1);
    EXPECT_EQ(app.selection, 1u);
    app.selection.reset();
    model::move_selection(app, -1);
    EXPECT_EQ(app.selection, 0u);
    // Five steps down stop at the last row, index 2.
    for (int i = 0; i < 5; ++i) model::move_selection(app, 1);
    EXPECT_EQ(app.selection, 2u);

    app.search_query = "b";
    model::clamp_selection(app);
    // Only "b" matches, so the selection at 2 is pulled back to row 0.
    EXPECT_EQ(app.selection, 0u);
    app.search_query = "zzz";
    model::clamp_selection(app);
    // With no matching rows the selection is cleared.
    EXPECT_FALSE(app.selection.has_value());
}

// The selection is kept on what the selected row showed when the rows
// change under it: a process by pid and start time, a group by its name.
TEST(ProcessRows, TheSelectionFollowsWhatItsRowShowed)
{
    struct Case {
        const char* what;
        bool tree;
        std::vector<ProcessStats> before, after;
        std::size_t selected;
        std::vector<std::string> expanded;
        std::optional<std::size_t> expected;
    };
    using test::process;
    // A copy of a process with its start time set, so a process reusing an earlier pid can be told
    // apart.
    const auto started = [](ProcessStats p, std::uint64_t start) {
        p.start_time = start;
        return p;
    };
    // Each case gives the rows before and after, the selected index before and the index expected
    // after: a moved process is found again, an ended one leaves the index in place or on the last
    // row, a reused pid with another start time is not followed, and a group is found by its name
    // or by its one remaining process.
    const Case cases[] = {
        {"a process moved down",
         false,
         {process(1, "a"), process(2, "b"), process(3, "c")},
         {process(1, "a"), process(3, "c"), process(2, "b")},
         1,
         {},
         2},
        {"a process that ended leaves the selection on the row that took its place",
         false,
         {process(1, "a"), process(2, "b"), process(3, "c")},
         {process(1, "a"), process(3, "c")},
         1,
         {},
         1},
        {"the last row ended", false, {process(1, "a"), process(2, "b")}, {process(1, "a")}, 1, {}, 0},
        {"a reused pid is another process",
         false,
         {process(1, "a"), started(process(2, "b"), 5)},
         {started(process(2, "b"), 9), process(1, "a")},
         1,
         {},
         1},
        {"a group by its name",
         true,
         {process(1, "a"), process(2, "b"), process(3, "b")},
         {process(5, "a"), process(2, "b"), process(3, "b")},
         1,
         {},
         0},
        {"a group down to one process becomes its row",
         true,
         {process(1, "a"), process(2, "b"), process(3, "b")},
         {process(4, "c"), process(1, "a"), process(5, "b")},
         1,
         {},
         2},
        {"a member row of an expanded group",
         true,
         {process(2, "b"), process(3, "b"), process(1, "a")},
         {process(1, "a"), process(3, "b"), process(2, "b")},
         2,
         {"b"},
         3},
        {"a process that joined a closed group selects the group",
         true,
         {process(1, "a"), process(2, "b")},
         {process(1, "a"), process(2, "b"), process(3, "b")},
         1,
         {},
         1},
        {"no selection stays none", false, {process(1, "a")}, {process(1, "a")}, 9, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::StateFixture fixture;
        model::State& app = fixture.state;
        app.tree_view = c.tree;
        app.sort_column = SortColumn::Pid;
        app.sort_ascending = true;
        for (const std::string& name : c.expanded) app.expanded_groups.insert(name);
        app.snapshot.processes = c.before;
        if (c.selected != 9) app.selection = c.selected;
        // The identity is taken before the rows change; follow_selection looks for it among the
        // new rows.
        const std::optional<model::RowIdentity> followed = model::selected_row(app);

        app.snapshot.processes = c.after;
        model::follow_selection(app, followed);
        EXPECT_EQ(app.selection, c.expected);
    }
}

} // namespace
} // namespace velto
