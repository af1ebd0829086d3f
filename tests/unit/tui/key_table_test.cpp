// The key table against the key handler and the help box: every binding is
// reached by its key in the views it names, every row of the help box comes
// from bindings that dispatch, and the box reads as it always has.
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "model/key_bindings.hpp"
#include "tui/keys.hpp"
#include "ui/update.hpp"
#include "unit/tui/app_fixture.hpp"

namespace velto {
namespace {

using model::Binding;
using model::NamedKey;

// The key the terminal reports for a key the table names.
term::Key terminal_key(model::BoundKey bound)
{
    // Maps each named key of the table to the code the terminal reports; a linear scan is used, as
    // the list is short.
    static constexpr std::pair<NamedKey, term::KeyCode> named[] = {
        {NamedKey::Tab, term::KeyCode::Tab},       {NamedKey::Esc, term::KeyCode::Esc},
        {NamedKey::Enter, term::KeyCode::Enter},   {NamedKey::Up, term::KeyCode::Up},
        {NamedKey::Down, term::KeyCode::Down},     {NamedKey::Left, term::KeyCode::Left},
        {NamedKey::Right, term::KeyCode::Right},   {NamedKey::Home, term::KeyCode::Home},
        {NamedKey::End, term::KeyCode::End},       {NamedKey::Delete, term::KeyCode::Delete},
        {NamedKey::PageUp, term::KeyCode::PageUp}, {NamedKey::PageDown, term::KeyCode::PageDown},
    };
    // A plain character binding becomes a character key press.
    if (bound.named == NamedKey::None) return test::ch(bound.ch);
    for (const auto& [name, code] : named)
        if (name == bound.named) return test::key(code);
    // A named key with no entry fails the test, and a default key is returned so that the loop
    // still runs through the other bindings.
    ADD_FAILURE() << "no terminal key for named key " << static_cast<int>(bound.named);
    return {};
}

// Joins the span texts of a line and drops their styling, so that lines compare by text alone.
std::string line_text(const term::Line& line)
{
    std::string out;
    for (const term::Span& span : line.spans) out += span.text();
    return out;
}

// A label for SCOPED_TRACE that names the key of the binding that failed.
std::string describe(const Binding& binding)
{
    return binding.key.named == NamedKey::None ? "char " + std::to_string(binding.key.ch)
                                               : "named " + std::to_string(static_cast<int>(binding.key.named));
}

TEST(KeyTable, EveryBindingIsReachedInTheViewsItActsIn)
{
    // The pointer checks below also show that in each view a key finds exactly this one binding of
    // the table.
    for (const Binding& binding : model::key_bindings()) {
        SCOPED_TRACE(describe(binding));
        const term::Key key = terminal_key(binding.key);
        // The key the terminal reports must convert back to the same bound key, both ways round.
        EXPECT_EQ(tui::bound_key(key), binding.key);
        EXPECT_EQ(tui::find_binding(key, true), &binding) << "in the process view";
        // On the dashboard only bindings scoped Everywhere are found; process-view bindings give
        // nullptr.
        EXPECT_EQ(tui::find_binding(key, false), binding.scope == model::Scope::Everywhere ? &binding : nullptr)
            << "on the dashboard";
        // Modifiers are not looked at.
        term::Key with_ctrl = key;
        // The Ctrl modifier is added to a copy, and the lookup must still find the same binding.
        with_ctrl.mods = term::ModCtrl;
        EXPECT_EQ(tui::find_binding(with_ctrl, true), &binding);
    }
    // Keys the table does not name do nothing anywhere.
    for (const term::Key& key : {test::ch(U'z'), test::key(term::KeyCode::Backspace), test::key(term::KeyCode::Insert),
                                 test::key(term::KeyCode::BackTab)}) {
        // Backspace, Insert and BackTab are absent from the table, so they give nullptr in both
        // views.
        EXPECT_EQ(tui::find_binding(key, true), nullptr) << static_cast<int>(key.code);
        EXPECT_EQ(tui::find_binding(key, false), nullptr) << static_cast<int>(key.code);
    }
}

TEST(KeyTable, EveryHelpRowComesFromBindingsThatDispatch)
{
    const std::span<const Binding> bindings = model::key_bindings();
    ASSERT_FALSE(bindings.empty());
    // A binding with empty help_text adds to the row of the binding before it, so the first
    // binding has to open a row.
    ASSERT_FALSE(bindings.front().help_text.empty()) << "the first binding starts the first row";
    const std::vector<term::Line> lines = ui::help_lines(false);
    // Counts the rows already opened; each binding that has help text opens the next row.
    std::size_t row = 0; // help box line 0 is blank, rows start at line 1
    for (const Binding& binding : bindings) {
        SCOPED_TRACE(describe(binding));
        if (!binding.help_text.empty()) {
            ++row;
            ASSERT_LT(row, lines.size());
            // The row is built from the binding that opened it, so the help box and the table
            // cannot drift apart.
            EXPECT_EQ(line_text(lines[row]), line_text(ui::help_row(binding.help_keys, binding.help_text)));
        }
        // Looks the key up in the view its scope names: the process view for ProcessView bindings,
        // the dashboard for the rest.
        EXPECT_EQ(tui::find_binding(terminal_key(binding.key), binding.scope == model::Scope::ProcessView), &binding)
            << "listed on help row " << row << " but not dispatched";
    }
    // The line after the last binding row is blank.
    EXPECT_EQ(line_text(lines[row + 1]), "") << "the rows end before the telemetry choice";
}

TEST(KeyTable, HelpBoxRowsReadAsBefore)
{
    // These rows are fixed by hand, so any change to a key label or text in the table shows up
    // here.
    static constexpr std::string_view rows[][2] = {
        {"q", "Quit"},
        {"tab", "Cycle sort column"},
        {"p", "Full-screen processes"},
        {"↑↓/j/k", "Navigate process list"},
        {"pgup/dn", "Page through processes"},
        {"/", "Search processes by name"},
        {"del/x", "Kill selected process"},
        {"X", "Kill all matching"},
        {"t", "Toggle tree/flat view"},
        {"→/←", "Expand/collapse group"},
        {"c/g/m/n", "CPU / GPU / MEM / NET"},
        {"d", "Disk I/O chart"},
        {"1-4", "Filter ALL/AI/DEV/WATCH"},
        {"esc", "Return to dashboard"},
        {"+/-", "Adjust refresh rate"},
        {"[ ]", "Resize chart/watchlist"},
        {"h", "Toggle horizon chart"},
        {"s", "Save snapshot"},
        {"u", "Check for updates"},
        {"a", "About Velto"},
        {"?", "Toggle this help"},
    };
    const std::vector<term::Line> lines = ui::help_lines(true);
    ASSERT_EQ(lines.size(), std::size(rows) + 5);
    EXPECT_EQ(line_text(lines[0]), "");
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(line_text(lines[i + 1]), line_text(ui::help_row(rows[i][0], rows[i][1]))) << rows[i][0];
    // Index 23 is the telemetry line, and help_lines(true) makes it read ON.
    EXPECT_EQ(line_text(lines[std::size(rows) + 2]), "        T  Telemetry: ON");
}

} // namespace
} // namespace velto
