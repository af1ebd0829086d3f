#pragma once
// The dashboard's main chart panel: metric tabs, the metric's current
// reading, and its history as candles, an area or a horizon.
#include "model/state.hpp"
#include "term/buffer.hpp"
#include "term/rect.hpp"

namespace velto::ui {

void draw_chart_panel(term::Buffer& buffer, term::Rect area, const model::State& state);

} // namespace velto::ui
