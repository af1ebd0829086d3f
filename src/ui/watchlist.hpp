#pragma once
// The dashboard's second panel: the processes that pass the view filter,
// with sort and filter tabs, and the PLUGINS block.
#include "model/state.hpp"
#include "term/buffer.hpp"

namespace velto::ui {

void draw_watchlist(term::Buffer& buffer, term::Rect area, const model::State& state);

} // namespace velto::ui
