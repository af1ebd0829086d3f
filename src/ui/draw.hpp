#pragma once
// One frame of the terminal interface, drawn from the interface state (read
// only): the dashboard or the process view, then the open box, if any.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/state.hpp"
#include "term/buffer.hpp"

namespace velto::ui {

// What a frame shows that changes with time alone. The main loop draws a new
// frame when this changes, or when a snapshot, a key or a resize came in.
struct FrameStamp {
    std::int64_t clock_second = 0;
    bool cursor_on = false; // search cursor's blink phase, in search mode
    int update_state = -1;  // the release check's state, while its box is open

    bool operator==(const FrameStamp&) const = default;
};

FrameStamp frame_stamp(const model::State& state, std::chrono::system_clock::time_point now);

// What a frame leaves for the state to keep.
struct DrawnFrame {
    // The process table's first row shown and its rows, when the process
    // view was drawn.
    std::optional<std::size_t> table_offset;
    std::size_t table_rows = 0;
};

// `now` is the frame's time: the ticker's clock and the search cursor.
DrawnFrame draw_ui(term::Buffer& frame, const model::State& state, std::chrono::system_clock::time_point now);

// Whether a screen of this size shows the kill question (the process view's
// table with its confirmation box); when it does not, no kill may wait for
// an answer.
bool kill_question_fits(term::Rect screen);

} // namespace velto::ui
