#include "model/key_bindings.hpp"

namespace velto::model {
namespace {

constexpr BoundKey chr(char32_t c) { return {c, NamedKey::None}; }
constexpr BoundKey named(NamedKey key) { return {0, key}; }

using enum Action;
constexpr Scope kAll = Scope::Everywhere;
constexpr Scope kView = Scope::ProcessView;

constexpr Binding kBindings[] = {
    {chr(U'q'), kAll, Quit, "q", "Quit"},
    {named(NamedKey::Tab), kAll, CycleSort, "tab", "Cycle sort column"},
    {chr(U'p'), kAll, OpenProcessView, "p", "Full-screen processes"},
    {named(NamedKey::Up), kView, MoveUp, "↑↓/j/k", "Navigate process list"},
    {named(NamedKey::Down), kView, MoveDown, {}, {}},
    {chr(U'j'), kView, MoveDown, {}, {}},
    {chr(U'k'), kView, MoveUp, {}, {}},
    {named(NamedKey::Home), kView, SelectFirst, {}, {}},
    {named(NamedKey::End), kView, SelectLast, {}, {}},
    {named(NamedKey::PageUp), kView, PageUp, "pgup/dn", "Page through processes"},
    {named(NamedKey::PageDown), kView, PageDown, {}, {}},
    {chr(U'/'), kAll, Search, "/", "Search processes by name"},
    {named(NamedKey::Delete), kView, KillSelected, "del/x", "Kill selected process"},
    {chr(U'x'), kAll, KillSelected, {}, {}},
    {chr(U'X'), kView, KillMatching, "X", "Kill all matching"},
    {chr(U't'), kAll, ToggleTree, "t", "Toggle tree/flat view"},
    {named(NamedKey::Right), kView, Expand, "→/←", "Expand/collapse group"},
    {named(NamedKey::Enter), kView, Expand, {}, {}},
    {named(NamedKey::Left), kView, Collapse, {}, {}},
    {chr(U'c'), kAll, ChartCpu, "c/g/m/n", "CPU / GPU / MEM / NET"},
    {chr(U'g'), kAll, ChartGpu, {}, {}},
    {chr(U'm'), kAll, ChartMem, {}, {}},
    {chr(U'n'), kAll, ChartNet, {}, {}},
    {chr(U'd'), kAll, ChartDisk, "d", "Disk I/O chart"},
    {chr(U'1'), kAll, FilterAll, "1-4", "Filter ALL/AI/DEV/WATCH"},
    {chr(U'2'), kAll, FilterAi, {}, {}},
    {chr(U'3'), kAll, FilterDev, {}, {}},
    {chr(U'4'), kAll, FilterWatch, {}, {}},
    {named(NamedKey::Esc), kAll, Back, "esc", "Return to dashboard"},
    {chr(U'+'), kAll, Faster, "+/-", "Adjust refresh rate"},
    {chr(U'='), kAll, Faster, {}, {}},
    {chr(U'-'), kAll, Slower, {}, {}},
    {chr(U'['), kAll, NarrowerChart, "[ ]", "Resize chart/watchlist"},
    {chr(U']'), kAll, WiderChart, {}, {}},
    {chr(U'h'), kAll, ToggleHorizon, "h", "Toggle horizon chart"},
    {chr(U's'), kAll, SaveSnapshot, "s", "Save snapshot"},
    {chr(U'u'), kAll, CheckUpdates, "u", "Check for updates"},
    {chr(U'a'), kAll, About, "a", "About Velto"},
    {chr(U'?'), kAll, Help, "?", "Toggle this help"},
};

} // namespace

std::span<const Binding> key_bindings() { return kBindings; }

const Binding* find_binding(BoundKey key, bool process_view)
{
    for (const Binding& binding : kBindings)
        if (binding.key == key && (process_view || binding.scope == Scope::Everywhere)) return &binding;
    return nullptr;
}

std::vector<HelpRow> help_rows()
{
    std::vector<HelpRow> rows;
    for (const Binding& binding : kBindings)
        if (!binding.help_text.empty()) rows.push_back({binding.help_keys, binding.help_text});
    return rows;
}

} // namespace velto::model
