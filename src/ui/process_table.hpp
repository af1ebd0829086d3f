#pragma once
// The full-screen process view: title, search line, flat or tree rows in a
// scrolled window, a footer of hints or the last kill's outcome, and the
// kill confirmation box.
#include <chrono>

#include "term/buffer.hpp"
#include "tui/app.hpp"

namespace velto::ui {

// `now` sets the search cursor's blink phase.
void draw_process_table(term::Buffer& buffer, term::Rect area, const tui::App& app,
                        std::chrono::system_clock::time_point now);

// The search cursor shows for 500 ms, then not for 500 ms (and shows while
// the clock reads before the epoch).
bool search_cursor_on(std::chrono::system_clock::time_point now);

} // namespace velto::ui
