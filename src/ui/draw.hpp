#pragma once
// One frame of the terminal interface, drawn from the App (read only): the
// dashboard or the process view, then the help, about and update boxes.

#include <chrono>
#include <cstdint>

#include "term/buffer.hpp"
#include "tui/app.hpp"

namespace velto::ui {

// What a frame shows that changes with time alone. The main loop draws a new
// frame when this changes, or when a snapshot, a key or a resize came in.
struct FrameStamp {
    std::int64_t clock_second = 0;
    bool cursor_on = false;   // search cursor's blink phase, in search mode
    int update_state = -1;    // the release check's state, while its box is open

    bool operator==(const FrameStamp&) const = default;
};

FrameStamp frame_stamp(const tui::App& app, std::chrono::system_clock::time_point now);

// `now` is the frame's time: the ticker's clock and the search cursor.
void draw_ui(term::Buffer& frame, const tui::App& app, std::chrono::system_clock::time_point now);

} // namespace velto::ui
