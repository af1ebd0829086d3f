#pragma once
// The keys of the dashboard and the process view in one table: the key
// handler dispatches from it and the help box lists it, so neither can
// offer a key the other does not know.

#include <span>
#include <string_view>
#include <vector>

namespace velto::model {

// What a bound key does; the terminal program carries each out.
enum class Action {
    Quit,
    CycleSort,
    OpenProcessView,
    MoveUp,
    MoveDown,
    PageUp,
    PageDown,
    SelectFirst,
    SelectLast,
    Search,       // in the dashboard: opens the process view first
    KillSelected, // in the dashboard: opens the process view first
    KillMatching,
    ToggleTree, // in the dashboard: opens the process view in tree view
    Expand,
    Collapse,
    ChartCpu,
    ChartGpu,
    ChartMem,
    ChartNet,
    ChartDisk,
    FilterAll,
    FilterAi,
    FilterDev,
    FilterWatch,
    Back, // in the process view a search is cleared first
    Faster,
    Slower,
    NarrowerChart,
    WiderChart,
    ToggleHorizon,
    SaveSnapshot,
    CheckUpdates,
    About,
    Help,
};

// A key as the table names it: a character (`named` is None), or a named
// key. Modifiers are not looked at.
enum class NamedKey { None, Tab, Esc, Enter, Up, Down, Left, Right, Home, End, PageUp, PageDown, Delete };
struct BoundKey {
    char32_t ch = 0;
    NamedKey named = NamedKey::None;

    bool operator==(const BoundKey&) const = default;
};

// Where a binding acts: on the dashboard and in the process view, or in the
// process view only.
enum class Scope { Everywhere, ProcessView };

struct Binding {
    BoundKey key;
    Scope scope;
    Action action;
    // The help box's row: a binding with a text starts a row, one without
    // is listed on the row above.
    std::string_view help_keys;
    std::string_view help_text;
};

// Every binding, in the help box's order; no key is bound twice.
std::span<const Binding> key_bindings();

// The binding of `key` in the dashboard (`process_view` false) or the
// process view; nullptr when the key does nothing there.
const Binding* find_binding(BoundKey key, bool process_view);

// The help box's rows, in order.
struct HelpRow {
    std::string_view keys;
    std::string_view text;
};
std::vector<HelpRow> help_rows();

} // namespace velto::model
