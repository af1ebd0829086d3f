#pragma once
// What wakes the main loop, on one channel: key presses, resizes and idle
// ticks from the input thread, and the sampler's snapshots, forwarded as they
// arrive.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "core/channel.hpp"
#include "data/snapshot.hpp"
#include "platform/console.hpp"
#include "term/events.hpp"
#include "term/key.hpp"

namespace velto::tui {

struct TickEvent {};
// Also sent when the program was continued after a stop: the screen then
// has to be drawn again whole.
struct ResizeEvent {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};
// A snapshot travels on the heap: every event in the queue takes the room of
// the largest kind, and keys, which a paste brings by the million, stay small.
struct SnapshotEvent {
    SnapshotEvent(Snapshot s) : snapshot(std::make_shared<Snapshot>(std::move(s))) {}
    std::shared_ptr<Snapshot> snapshot;
};
// The console is going away (platform::console_closing): quit as on "q".
struct CloseEvent {};
using AppEvent = std::variant<term::KeyPress, TickEvent, ResizeEvent, SnapshotEvent, CloseEvent>;

// Keys that find this many events queued are dropped: a paste larger than
// the main loop can take at once loses its end instead of filling memory.
inline constexpr std::size_t kInputQueueLimit = 1024;

// The input thread sends a tick after each quiet poll period. The main loop
// keeps its own time, so ticks only let the thread notice, now and then,
// that the program is ending; they can be rare.
inline constexpr std::chrono::milliseconds kInputPollPeriod{1000};

// The input thread's body. Takes the program's one event reader: whatever
// the start screens read through it before is gone, so no key typed there is
// seen again. Returns when a send fails because the receiver is gone, or
// after a CloseEvent, which follows every key it read. `closing` says whether
// the console is going away.
void run_input_reader(Sender<AppEvent> sender, term::EventReader reader,
                      std::chrono::milliseconds poll_period = kInputPollPeriod,
                      bool (*closing)() = platform::console_closing);

// The snapshot forwarder's body: each snapshot, as it arrives, goes on to the
// main loop's channel, so a new snapshot wakes the loop at once. Returns when
// the sampler has ended or the main loop's receiver is gone.
void forward_snapshots(Receiver<Snapshot> snapshots, Sender<AppEvent> events);

} // namespace velto::tui
