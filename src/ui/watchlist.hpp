#pragma once
// The dashboard's second panel: the processes that pass the view filter,
// with sort and filter tabs, and the PLUGINS block.
#include "term/buffer.hpp"
#include "tui/app.hpp"

namespace velto::ui {

void draw_watchlist(term::Buffer& buffer, term::Rect area, const tui::App& app);

} // namespace velto::ui
