#include "tui/input.hpp"

namespace velto::tui {

void run_input_reader(Sender<AppEvent> sender, term::EventReader reader, std::chrono::milliseconds poll_period)
{
    for (;;) {
        auto polled = reader.poll_event(poll_period);
        AppEvent event = TickEvent{};
        if (polled && *polled) {
            if (const auto* key = std::get_if<term::Key>(&**polled))
                event = *key;
            else
                event = ResizeEvent{std::get<term::Resize>(**polled).size.cols,
                                    std::get<term::Resize>(**polled).size.rows};
        }
        if (!sender.send(std::move(event))) return;
    }
}

void forward_snapshots(Receiver<Snapshot> snapshots, Sender<AppEvent> events)
{
    while (auto snapshot = snapshots.receive()) {
        if (!events.send(std::move(*snapshot))) return;
    }
}

} // namespace velto::tui
