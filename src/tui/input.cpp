#include "tui/input.hpp"

#include "platform/console.hpp"

namespace velto::tui {

void run_input_reader(Sender<AppEvent> sender, term::EventReader reader, std::chrono::milliseconds poll_period,
                      bool (*closing)())
{
    for (;;) {
        auto polled = reader.poll_event(poll_period);
        bool sent = true;
        if (polled && *polled) {
            // A key read before the end still counts, ahead of the close: a
            // choice made right before a logout is saved with the rest. The
            // reader hands out the keys it has read before it looks at the
            // end, so this runs out.
            if (const auto* press = std::get_if<term::KeyPress>(&**polled)) {
                sent = sender.send_within(*press, kInputQueueLimit);
            } else {
                const term::Size size = std::get<term::Resize>(**polled).size;
                sent = sender.send(ResizeEvent{size.cols, size.rows});
            }
        } else if (closing()) {
            (void)sender.send(CloseEvent{});
            return;
        } else {
            sent = sender.send(TickEvent{});
        }
        if (!sent) return;
    }
}

void forward_snapshots(Receiver<Snapshot> snapshots, Sender<AppEvent> events)
{
    while (auto snapshot = snapshots.receive()) {
        if (!events.send(std::move(*snapshot))) return;
    }
}

} // namespace velto::tui
