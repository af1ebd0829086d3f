// Key handling as sequences of key presses against a fixture snapshot.
#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "term/key_decoder.hpp"
#include "tui/keys.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using term::KeyCode;
using test::ch;
using test::key;
using test::typed;
using tui::App;

// Five processes, sorted by memory as the main loop leaves them.
void load_fixture(App& app)
{
    // Memory falls from 500 to 100 in list order, so this is already the memory sort; code is Dev
    // and ollama is Ai.
    app.snapshot.processes = {test::process(50, "node", 500), test::process(40, "node", 400),
                              test::process(30, "code", 300, 0, ProcessCategory::Dev),
                              test::process(20, "ollama", 200, 0, ProcessCategory::Ai), test::process(10, "bash", 100)};
}

// One scripted case: its label, an optional setup, the keys pressed in order, a check on the App,
// and the names of the events expected.
struct KeyCase {
    const char* what;
    std::function<void(App&)> setup;
    std::vector<term::Key> keys;
    std::function<void(App&)> check;
    // The default is empty, so a case that lists no events expects that the keys send none.
    std::vector<std::string> events = {};
};

// Each case gets a fresh fixture, so nothing carries over from one case to the next.
void run(const KeyCase& c)
{
    SCOPED_TRACE(c.what);
    test::AppFixture fixture;
    load_fixture(fixture.app);
    if (c.setup) c.setup(fixture.app);
    for (const term::Key& k : c.keys) tui::handle_key(fixture.app, k);
    c.check(fixture.app);
    EXPECT_EQ(fixture.event_names(), c.events);
}

TEST(Keys, OverlaysAndAPendingKillTakeEveryKeyFirst)
{
    const KeyCase cases[] = {
        {"T toggles the telemetry choice and keeps help open",
         nullptr,
         {ch('?'), ch('T')},
         [](App& a) {
             // With help open, T toggles telemetry and the overlay stays Help.
             EXPECT_EQ(a.overlay, tui::Overlay::Help);
             EXPECT_TRUE(a.telemetry_enabled);
         }},
        {"T where the help box cannot show the choice closes it and changes nothing",
         [](App& a) { a.help_shows_telemetry = false; },
         {ch('?'), ch('T')},
         [](App& a) {
             // With help_shows_telemetry false, T just closes the help like any other key.
             EXPECT_EQ(a.overlay, tui::Overlay::None);
             EXPECT_FALSE(a.telemetry_enabled);
         }},
        {"t closes help without toggling",
         nullptr,
         {ch('?'), ch('t')},
         [](App& a) {
             EXPECT_EQ(a.overlay, tui::Overlay::None);
             EXPECT_FALSE(a.telemetry_enabled);
         }},
        {"about closes on any key, which does nothing else",
         nullptr,
         {ch('a'), ch('q')},
         [](App& a) {
             // The q pressed while About is open only closes it; it does not quit.
             EXPECT_EQ(a.overlay, tui::Overlay::None);
             EXPECT_FALSE(a.quit);
         }},
        {"q with a pending kill cancels it silently",
         [](App& a) {
             a.show_processes = true;
             a.selection = 0;
             a.status_message = "Killed x (PID 1)";
         },
         {ch('x'), ch('q')},
         [](App& a) {
             // x asks to kill row 0, then q cancels the question and does not quit.
             EXPECT_FALSE(a.pending_kill.has_value());
             EXPECT_FALSE(a.quit);
             // The status message is gone, so the first x passed through the general key handling,
             // which clears it.
             EXPECT_FALSE(a.status_message.has_value()) << "x reached the general handling";
         }},
        {"keys taken by an overlay leave the status line",
         [](App& a) {
             // An overlay that takes the key leaves the status message as it was.
             a.status_message = "Killed x (PID 1)";
             a.overlay = tui::Overlay::Help;
         },
         {ch('z')},
         [](App& a) { EXPECT_EQ(a.status_message, "Killed x (PID 1)"); }},
        {"Ctrl+C acts as c and does not quit",
         [](App& a) { a.chart_metric = tui::ChartMetric::Net; },
         {ch('c', term::ModCtrl)},
         [](App& a) {
             // With Ctrl held, c still switches the chart to CPU and sends tab_switch; it does not
             // quit.
             EXPECT_EQ(a.chart_metric, tui::ChartMetric::Cpu);
             EXPECT_FALSE(a.quit);
         },
         {"tab_switch"}},
    };
    for (const KeyCase& c : cases) run(c);
}

TEST(Keys, Dashboard)
{
    // Also in this table: the split starts at 32 and goes [ [ ] to 35, as each [ stops at 30
    // before ] adds 5; from 68, two ] presses stop at 70.
    const KeyCase cases[] = {
        {"chart keys switch and report, even unchanged",
         nullptr,
         {ch('g'), ch('m'), ch('n'), ch('d'), ch('c'), ch('c')},
         [](App& a) { EXPECT_EQ(a.chart_metric, tui::ChartMetric::Cpu); },
         {"tab_switch", "tab_switch", "tab_switch", "tab_switch", "tab_switch", "tab_switch"}},
        {"h toggles horizon", nullptr, {ch('h')}, [](App& a) { EXPECT_TRUE(a.horizon); }, {"chart_mode_toggle"}},
        {"filters leave no selection on the dashboard",
         nullptr,
         {ch('3')},
         [](App& a) {
             // A filter on the dashboard sets view_filter and sends filter_change, but it does not
             // create a selection.
             EXPECT_EQ(a.view_filter, tui::ViewFilter::Dev);
             EXPECT_FALSE(a.selection.has_value());
         },
         {"filter_change"}},
        {"Esc reports the dashboard again",
         nullptr,
         {key(KeyCode::Esc)},
         [](App& a) { EXPECT_FALSE(a.show_processes); },
         {"panel_switch"}},
        {"moving and X do nothing here",
         nullptr,
         {key(KeyCode::Up), key(KeyCode::Down), ch('j'), ch('k'), ch('X'), key(KeyCode::PageDown),
          key(KeyCode::BackTab)},
         [](App& a) {
             // On the dashboard the arrows, j, k, X, PageDown and BackTab change no selection and
             // open no view.
             EXPECT_FALSE(a.selection.has_value());
             EXPECT_FALSE(a.pending_kill.has_value());
             EXPECT_FALSE(a.show_processes);
         }},
        {"/ opens the process view searching, so /zq types and does not quit",
         nullptr,
         typed(U"/zq"),
         [](App& a) {
             // / opens the process view in search mode, so z and q that follow are typed into the
             // query.
             EXPECT_TRUE(a.show_processes);
             EXPECT_TRUE(a.search_mode);
             EXPECT_EQ(a.search_query, "zq");
             EXPECT_FALSE(a.quit);
         },
         {"panel_switch"}},
        // The dashboard shows no selection: "x" shows it and asks nothing;
        // the next "x" asks about the row the user now sees.
        {"x opens the process view with its selection shown and asks nothing",
         nullptr,
         {ch('x')},
         [](App& a) {
             // The first x only shows row 0 as the selection; it sends panel_switch and does not
             // ask.
             EXPECT_TRUE(a.show_processes);
             EXPECT_EQ(a.selection, 0u);
             EXPECT_FALSE(a.pending_kill.has_value());
         },
         {"panel_switch"}},
        {"the next x asks about the row shown",
         nullptr,
         {ch('x'), ch('x')},
         [](App& a) {
             ASSERT_TRUE(a.pending_kill.has_value());
             // The second x asks about row 0, which is pid 50, the node using 500.
             EXPECT_EQ(std::get<tui::PendingKill::Single>(a.pending_kill->target).process.process_id, 50u);
         },
         {"panel_switch"}},
        {"x keeps a selection made before, and asks about it only the second time",
         [](App& a) { a.selection = 2; },
         {ch('x'), ch('x')},
         [](App& a) {
             // Selection 2 is kept through the first x, and the second x asks about code at that
             // row.
             ASSERT_TRUE(a.pending_kill.has_value());
             EXPECT_EQ(std::get<tui::PendingKill::Single>(a.pending_kill->target).process.process_name, "code");
         },
         {"panel_switch"}},
        {"x with no processes only opens the view",
         [](App& a) { a.snapshot.processes.clear(); },
         {ch('x')},
         [](App& a) {
             // With no rows, x has nothing to ask about and only opens the view.
             EXPECT_TRUE(a.show_processes);
             EXPECT_FALSE(a.pending_kill.has_value());
         },
         {"panel_switch"}},
        {"t opens the tree at its top",
         [](App& a) { a.selection = 3; },
         {ch('t')},
         [](App& a) {
             EXPECT_TRUE(a.show_processes);
             EXPECT_TRUE(a.tree_view);
             // t turns the tree on and moves the selection from 3 back to the top.
             EXPECT_EQ(a.selection, 0u);
         },
         {"panel_switch"}},
        {"t with the tree on keeps it on",
         [](App& a) { a.tree_view = true; },
         {ch('t')},
         [](App& a) { EXPECT_TRUE(a.tree_view); },
         {"panel_switch"}},
        {"split moves by 5 within 30..70",
         [](App& a) { a.split_pct = 32; },
         {ch('['), ch('['), ch(']')},
         [](App& a) { EXPECT_EQ(a.split_pct, 35); }},
        {"split stops at 70",
         [](App& a) { a.split_pct = 68; },
         {ch(']'), ch(']')},
         [](App& a) { EXPECT_EQ(a.split_pct, 70); }},
        {"Tab cycles the sort column and re-sorts",
         [](App& a) { a.sort_column = tui::SortColumn::Memory; },
         {key(KeyCode::Tab)},
         [](App& a) {
             // Tab steps the sort from Memory to Vram and sorts it descending.
             EXPECT_EQ(a.sort_column, tui::SortColumn::Vram);
             EXPECT_FALSE(a.sort_ascending);
         }},
        {"p opens the process view at row 0",
         nullptr,
         {ch('p')},
         [](App& a) {
             EXPECT_TRUE(a.show_processes);
             // p opens the view at row 0; with no processes, as in the next case, it leaves no
             // selection.
             EXPECT_EQ(a.selection, 0u);
         },
         {"panel_switch"}},
        {"p with no processes selects nothing",
         [](App& a) { a.snapshot.processes.clear(); },
         {ch('p')},
         [](App& a) { EXPECT_FALSE(a.selection.has_value()); },
         {"panel_switch"}},
        {"q quits", nullptr, {ch('q')}, [](App& a) { EXPECT_TRUE(a.quit); }},
    };
    for (const KeyCase& c : cases) run(c);
}

// Each step starts a fresh fixture at an interval, presses one key, and checks the interval that
// results.
TEST(Keys, RefreshIntervalSteps)
{
    struct Step {
        std::uint64_t start;
        char32_t key;
        std::uint64_t after;
    };
    // + and = do the same thing; - adds 100 and stops at 5000 (4950 gives 5000), and a start of
    // 9000 also comes down to 5000.
    const Step steps[] = {
        {500, '+', 400},   {500, '=', 400},   {100, '+', 100}, {150, '+', 50},    {50, '+', 50},
        {4950, '-', 5000}, {5000, '-', 5000}, {500, '-', 600}, {9000, '-', 5000},
    };
    for (const Step& s : steps) {
        // The second argument is the refresh interval the fixture starts with.
        test::AppFixture fixture({}, s.start);
        tui::handle_key(fixture.app, ch(s.key));
        // The key changes the atomic interval in refresh_interval, and the next line checks that
        // refresh_ms matches it.
        EXPECT_EQ(fixture.app.refresh_interval->load(), s.after) << s.start << " " << static_cast<char>(s.key);
        EXPECT_EQ(fixture.app.refresh_ms, s.after) << "the interval the views show";
    }
}

TEST(Keys, ProcessViewAndSearch)
{
    // Opens the process view with row 0 selected, as a setup for the cases below.
    const auto in_view = [](App& a) {
        a.show_processes = true;
        a.selection = 0;
    };
    const KeyCase cases[] = {
        {"j, k, End and Home move within the rows",
         in_view,
         {ch('j'), ch('j'), ch('k'), key(KeyCode::End)},
         [](App& a) { EXPECT_EQ(a.selection, 4u); }},
        {"Home selects the top",
         [&](App& a) {
             in_view(a);
             a.selection = 3;
             // The scroll offset is set as well, to check that Home resets it along with the
             // selection.
             a.scroll_offset = 2;
         },
         {key(KeyCode::Home)},
         [](App& a) {
             EXPECT_EQ(a.selection, 0u);
             EXPECT_EQ(a.scroll_offset, 0u);
         }},
        {"filters select row 0 in the view",
         in_view,
         {ch('j'), ch('2')},
         [](App& a) {
             // j moves to row 1, then filter 2 sets Ai and puts the selection back on row 0.
             EXPECT_EQ(a.selection, 0u);
             EXPECT_EQ(a.view_filter, tui::ViewFilter::Ai);
         },
         {"filter_change"}},
        {"search types every character, q and digits too",
         in_view,
         {ch('/'), ch('q'), ch('x'), ch('/'), ch('1'), key(KeyCode::Backspace), key(KeyCode::Backspace)},
         [](App& a) {
             EXPECT_TRUE(a.search_mode);
             // In search, q, x, / and 1 are all typed, and the two backspaces remove 1 and /,
             // which leaves "qx".
             EXPECT_EQ(a.search_query, "qx");
             EXPECT_FALSE(a.quit);
             EXPECT_FALSE(a.pending_kill.has_value());
         }},
        {"Backspace removes a whole character",
         in_view,
         {ch('/'), ch(U'é'), ch(U'€'), key(KeyCode::Backspace)},
         [](App& a) { EXPECT_EQ(a.search_query, "é"); }},
        {"arrows still move while searching; Enter keeps the query",
         in_view,
         {ch('/'), ch('o'), key(KeyCode::Down), key(KeyCode::Down), key(KeyCode::Enter)},
         [](App& a) {
             EXPECT_FALSE(a.search_mode);
             EXPECT_EQ(a.search_query, "o");
             // "o" keeps node, node, code and ollama; two Downs reach code at index 2, and Enter
             // ends search mode but keeps the query.
             EXPECT_EQ(a.selection, 2u) << "node, node, code and ollama match";
         }},
        {"Delete in search asks to kill the selected row",
         in_view,
         {ch('/'), ch('l'), key(KeyCode::Delete)},
         [](App& a) {
             ASSERT_TRUE(a.pending_kill.has_value());
             const auto& single = std::get<tui::PendingKill::Single>(a.pending_kill->target);
             // "l" matches only ollama, so row 0 is ollama, and Delete asks to kill it even in
             // search mode.
             EXPECT_EQ(single.process.process_name, "ollama");
         }},
        {"Esc in search clears it; Esc in the view with a query clears it first",
         in_view,
         {ch('/'), ch('o'), key(KeyCode::Esc)},
         [](App& a) {
             EXPECT_FALSE(a.search_mode);
             EXPECT_TRUE(a.search_query.empty());
             EXPECT_TRUE(a.show_processes);
         }},
        {"Esc with a kept query stays in the view",
         in_view,
         {ch('/'), ch('o'), key(KeyCode::Enter), key(KeyCode::Esc)},
         [](App& a) {
             // After Enter has kept the query, the first Esc clears it and does not leave the
             // view.
             EXPECT_TRUE(a.search_query.empty());
             EXPECT_TRUE(a.show_processes);
         }},
        {"Esc without a query leaves the view",
         in_view,
         {key(KeyCode::Esc)},
         [](App& a) { EXPECT_FALSE(a.show_processes); },
         {"panel_switch"}},
        {"t switches to the tree and Enter expands",
         [&](App& a) {
             in_view(a);
             a.selection = 2;
         },
         {ch('t'), key(KeyCode::Enter), key(KeyCode::Down), key(KeyCode::Left)},
         [](App& a) {
             // t switches to the tree and selects the top row; Enter expands it, Down moves, and
             // Left collapses it again, which leaves no expanded group and the selection on row 0.
             EXPECT_TRUE(a.tree_view);
             EXPECT_EQ(a.selection, 0u);
             EXPECT_TRUE(a.expanded_groups.empty());
         }},
        {"Tab re-sorts and the selection stays on its process",
         [&](App& a) {
             in_view(a);
             a.sort_column = tui::SortColumn::Vram;
             a.selection = 2;
         },
         {key(KeyCode::Tab)},
         [](App& a) {
             EXPECT_EQ(a.sort_column, tui::SortColumn::Name);
             // The Name sort from Tab orders ollama, node, node, code, bash; code was at index 2
             // by memory and moves to index 3 with its selection.
             ASSERT_EQ(a.selection, 3u) << "ollama, node, node, code, bash";
             EXPECT_EQ(a.snapshot.processes[3].name, "code");
         }},
        {"End with no rows keeps the selection",
         [&](App& a) {
             in_view(a);
             a.selection = 3;
             // "zz" matches nothing, so the view has no rows and End keeps the old index 3.
             a.search_query = "zz";
         },
         {key(KeyCode::End)},
         [](App& a) { EXPECT_EQ(a.selection, 3u); }},
        {"dashboard keys work in the view",
         in_view,
         {ch('g'), ch('-'), ch('q')},
         [](App& a) {
             EXPECT_EQ(a.chart_metric, tui::ChartMetric::Gpu);
             // - adds 100 to the fixture's interval, giving 600, and q still quits from the view.
             EXPECT_EQ(a.refresh_interval->load(), 600u);
             EXPECT_TRUE(a.quit);
         },
         {"tab_switch"}},
        {"x with no selection does nothing",
         [](App& a) { a.show_processes = true; },
         {ch('x'), key(KeyCode::Delete)},
         [](App& a) { EXPECT_FALSE(a.pending_kill.has_value()); }},
        {"X with a search that matches nothing asks nothing",
         in_view,
         {ch('/'), ch('z'), key(KeyCode::Enter), ch('X')},
         [](App& a) { EXPECT_FALSE(a.pending_kill.has_value()); }},
        {"X in tree view takes every matching process once",
         in_view,
         {ch('/'), ch('o'), key(KeyCode::Enter), ch('t'), ch('X')},
         [](App& a) {
             // The tree has a group for the two node processes, and X still lists each of the four
             // matching processes once, with pid 50 first.
             ASSERT_TRUE(a.pending_kill.has_value());
             const auto& list = std::get<tui::PendingKill::List>(a.pending_kill->target);
             ASSERT_EQ(list.entries.size(), 4u);
             EXPECT_EQ(list.entries[0].process_id, 50u);
         }},
        {"X with filter All and no search asks nothing",
         in_view,
         {ch('X'), ch('t'), ch('X')},
         [](App& a) { EXPECT_FALSE(a.pending_kill.has_value()); }},
        {"X with a category filter asks for what it keeps",
         in_view,
         {ch('3'), ch('X')},
         [](App& a) {
             ASSERT_TRUE(a.pending_kill.has_value());
             const auto& list = std::get<tui::PendingKill::List>(a.pending_kill->target);
             // Filter 3 (Dev) keeps only code, so the list holds just pid 30.
             EXPECT_EQ(list.entries, (std::vector<tui::KillEntry>{{30, "code", 0}}));
         },
         {"filter_change"}},
        {"x on a group row asks for all its members",
         in_view,
         {ch('t'), ch('x')},
         [](App& a) {
             ASSERT_TRUE(a.pending_kill.has_value());
             const auto& list = std::get<tui::PendingKill::List>(a.pending_kill->target);
             ASSERT_EQ(list.entries.size(), 2u);
             // In the tree, row 0 is the node group, and x on it lists both members: 50 and then
             // 40.
             EXPECT_EQ(list.entries[1], (tui::KillEntry{40, "node", 0}));
         }},
        {"n drops a pending kill without a message or event",
         in_view,
         {ch('x'), ch('n')},
         [](App& a) {
             EXPECT_FALSE(a.pending_kill.has_value());
             EXPECT_FALSE(a.status_message.has_value());
             // Chart stays Cpu, so n only answered the question and did not act as the network
             // chart key.
             EXPECT_EQ(a.chart_metric, tui::ChartMetric::Cpu) << "n did not reach the chart keys";
         }},
    };
    for (const KeyCase& c : cases) run(c);
}

// PageUp and PageDown move by the rows the table showed, within the rows;
// pasted text is text for the search field only.
TEST(Keys, PagesAndPastedText)
{
    // Each case opens the view with p first, which is why the loop below adds panel_switch as the
    // expected event.
    const KeyCase cases[] = {
        {"PageDown moves a page of the rows the table showed",
         [](App& a) { a.table_rows = 3; },
         {ch('p'), key(KeyCode::PageDown)},
         [](App& a) { EXPECT_EQ(a.selection, 3u); }},
        {"and stops at the last row; PageUp goes back",
         [](App& a) { a.table_rows = 3; },
         {ch('p'), key(KeyCode::PageDown), key(KeyCode::PageDown), key(KeyCode::PageUp)},
         [](App& a) { EXPECT_EQ(a.selection, 1u); }},
        {"a page is one row when the table showed none",
         nullptr,
         {ch('p'), key(KeyCode::PageDown)},
         [](App& a) { EXPECT_EQ(a.selection, 1u); }},
        {"pasted text goes into the search field",
         nullptr,
         {ch('p'), ch('/'), test::pasted('x'), test::pasted('q'), test::pasted(U'\u00e9')},
         [](App& a) {
             // Pasted characters go into the search query as they are, é included, and pasted q
             // does not quit.
             EXPECT_EQ(a.search_query, "xq\u00e9");
             EXPECT_FALSE(a.quit);
         }},
        {"and nowhere else: no command, no answer to a question",
         nullptr,
         {ch('p'), test::pasted('x'), test::pasted('t'), test::pasted('q'), ch('x'), test::pasted('y'),
          test::pasted('4')},
         [](App& a) {
             EXPECT_FALSE(a.tree_view);
             EXPECT_FALSE(a.quit);
             // Pasted x, t and q do nothing outside the search, the real x asks to kill, and
             // pasted y does not answer that question.
             EXPECT_TRUE(a.pending_kill.has_value());
             // The pasted 4 leaves the filter at All.
             EXPECT_EQ(a.view_filter, model::ViewFilter::All);
         }},
    };
    for (const KeyCase& c : cases) {
        // A copy is used so that the shared table of cases is not changed.
        KeyCase with_event = c;
        with_event.events = {"panel_switch"};
        run(with_event);
    }
}

// The keys a terminal's bytes become, as the decoder hands them out once the
// input has gone quiet.
std::vector<term::Key> decoded(std::string_view bytes)
{
    // A new decoder for each call, so nothing pending carries over between cases.
    term::KeyDecoder decoder;
    std::vector<term::Key> keys;
    decoder.feed(bytes, keys);
    while (decoder.pending()) decoder.expire(keys);
    return keys;
}

// A control character in pasted text is no letter of it: Ctrl+C that came
// inside a paste types nothing into the search field, while one typed there
// types "c" as every key with Ctrl types its letter.
TEST(Keys, CtrlCInsideAPasteTypesNothingIntoTheSearchField)
{
    // The first two cases wrap the bytes in the bracketed-paste markers ESC [200~ and ESC [201~;
    // 0x03 is the byte for Ctrl+C.
    const struct {
        const char* what;
        std::string_view bytes;
        const char* query;
    } cases[] = {
        {"inside a paste",
         "\x1b[200~ab\x03"
         "cd\x1b[201~",
         "abcd"},
        {"inside a paste whose end never comes",
         "\x1b[200~ab\x03"
         "cd",
         "abcd"},
        {"typed", "ab\x03", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppFixture fixture;
        load_fixture(fixture.app);
        // p opens the process view and / starts search, so the decoded keys are typed into the
        // query.
        for (const term::Key& k : {ch('p'), ch('/')}) tui::handle_key(fixture.app, k);
        for (const term::Key& k : decoded(c.bytes)) tui::handle_key(fixture.app, k);
        // In both paste cases the 0x03 is dropped, giving "abcd"; typed, it acts as Ctrl+C and
        // adds its letter c, giving "abc".
        EXPECT_EQ(fixture.app.search_query, c.query);
        EXPECT_TRUE(fixture.app.search_mode);
    }
}

} // namespace
} // namespace velto
