#include "tui/input.hpp"

#include "platform/console.hpp"

namespace velto::tui {

void run_input_reader(Sender<AppEvent> sender, term::EventReader reader, std::chrono::milliseconds poll_period)
{
    for (;;) {
        auto polled = reader.poll_event(poll_period);
        if (platform::console_closing()) {
            (void)sender.send(CloseEvent{});
            return;
        }
        bool sent = true;
        if (!polled || !*polled) {
            sent = sender.send(TickEvent{});
        } else if (const auto* press = std::get_if<term::KeyPress>(&**polled)) {
            sent = sender.send_within(*press, kInputQueueLimit);
        } else {
            const term::Size size = std::get<term::Resize>(**polled).size;
            sent = sender.send(ResizeEvent{size.cols, size.rows});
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
