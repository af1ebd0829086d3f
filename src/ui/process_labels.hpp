#pragma once
// Texts and colours both process lists share: sort and filter labels, the
// AI state column, and whether the video-memory column is shown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// between columns: the name first, taking all that the fixed columns leave;
// then the fixed columns, in order. Where a list is too narrow for the name
// to keep `name_min` columns beside all of them, the fixed columns on the
// right are left out whole (the widths end before them), never cut.
std::vector<term::Constraint> name_first_widths(std::uint16_t width, std::uint16_t name_min,
                                                const std::vector<std::uint16_t>& fixed);

// A name in at most `columns` display columns: whole when it fits, else cut
// at a character boundary and ended with "…", so a cut name never looks whole.
std::string fit_name(std::string_view name, std::size_t columns);

// The colour of a status message: red for a failure (it starts with
// "Failed" or says "failed"), green otherwise.
term::Color status_message_color(std::string_view message);

// With any process labelled by a plugin.
bool label_column_shown(const Snapshot& snapshot);

// With NVML, or when any process reports video memory.
bool vram_column_shown(const Snapshot& snapshot);

} // namespace velto::ui
