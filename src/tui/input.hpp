#pragma once
// The input thread: polls the terminal and sends key presses, resizes and
// idle ticks to the main thread.

#include <chrono>
#include <cstdint>
#include <variant>

#include "core/channel.hpp"
#include "term/events.hpp"
#include "term/key.hpp"

namespace velto::tui {

struct TickEvent {};
struct ResizeEvent {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};
using AppEvent = std::variant<term::Key, TickEvent, ResizeEvent>;

inline constexpr std::chrono::milliseconds kInputPollPeriod{16};

// The thread's body. Takes the program's one event reader: whatever the
// start screens read through it before is gone, so no key typed there is
// seen again. Returns when a send fails because the receiver is gone.
void run_input_reader(Sender<AppEvent> sender, term::EventReader reader,
                      std::chrono::milliseconds poll_period = kInputPollPeriod);

} // namespace velto::tui
