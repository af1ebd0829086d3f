#pragma once
// Texts and colours both process lists share: sort and filter labels, the
// AI state column, and whether the video-memory column is shown.
#include <optional>

#include "data/snapshot.hpp"
#include "term/style.hpp"
#include "tui/app.hpp"

namespace velto::ui {

// "NAME", "PID", "CPU%", "MEM", "VRAM".
const char* sort_label(tui::SortColumn column);
// "ALL", "AI", "DEV", "WATCH".
const char* filter_label(tui::ViewFilter filter);

struct AiStateLook {
    const char* text; // "" for None
    std::optional<term::Color> color;
};
// "○ idle", "● load", "● infer".
AiStateLook ai_state_look(AiState state);

// With NVML, or when any process reports video memory.
bool vram_column_shown(const Snapshot& snapshot);

} // namespace velto::ui
