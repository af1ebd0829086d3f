#pragma once
// The dashboard's main chart panel: metric tabs, the live reading and the
// chart of the chosen metric's history.
#include "term/buffer.hpp"
#include "tui/app.hpp"

namespace velto::ui {

void draw_chart_panel(term::Buffer& buffer, term::Rect area, const tui::App& app);

} // namespace velto::ui
