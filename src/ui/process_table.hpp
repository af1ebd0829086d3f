#pragma once
// The full-screen process view: title, search line, flat or tree rows in a
// scrolled window, a footer of hints or the last kill's outcome, and the
// kill confirmation box.
#include <chrono>
#include <cstddef>

#include "model/state.hpp"
#include "term/buffer.hpp"

namespace velto::ui {

// The table's window as drawn: the first row shown, which the state keeps as
// the table's scroll offset (the window then moves only when the selection
// leaves it), and how many rows it has room for (a page).
struct TableWindow {
    std::size_t first = 0;
    std::size_t rows = 0;
};

// `now` sets the search cursor's blink phase.
TableWindow draw_process_table(term::Buffer& buffer, term::Rect area, const model::State& state,
                               std::chrono::system_clock::time_point now);

// Whether a panel drawn in `area` has room for its rows and the kill box;
// in a smaller one only the panel's border and title are drawn.
bool process_table_fits(term::Rect area);

// The search cursor shows for 500 ms, then not for 500 ms (and shows while
// the clock reads before the epoch).
bool search_cursor_on(std::chrono::system_clock::time_point now);

} // namespace velto::ui
