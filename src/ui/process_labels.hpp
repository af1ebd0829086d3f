#pragma once
// Texts and colours both process lists share: sort and filter labels, the
// AI state column, and whether the video-memory column is shown.
#include <cstdint>
#include <optional>
#include <vector>

#include "data/snapshot.hpp"
#include "model/state.hpp"
#include "term/layout.hpp"
#include "term/style.hpp"

namespace velto::ui {

// "NAME", "PID", "CPU%", "MEM", "VRAM".
const char* sort_label(model::SortColumn column);
// "ALL", "AI", "DEV", "WATCH".
const char* filter_label(model::ViewFilter filter);

struct AiStateLook {
    const char* text; // "" for None
    std::optional<term::Color> color;
};
// "○ idle", "● load", "● infer".
AiStateLook ai_state_look(AiState state);

// Column widths of a process list `width` columns wide with one blank
// between columns: the name first, at least `name_min` and all that the
// fixed columns leave; the fixed columns then, in order, as far as they fit.
// Where a list is too narrow for all of them, the columns on the right give
// way before the names do.
std::vector<term::Constraint> name_first_widths(std::uint16_t width, std::uint16_t name_min,
                                                const std::vector<std::uint16_t>& fixed);

// With NVML, or when any process reports video memory.
bool vram_column_shown(const Snapshot& snapshot);

} // namespace velto::ui
