#include "tui/main_loop.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "tui/fold.hpp"
#include "tui/keys.hpp"
#include "ui/draw.hpp"

namespace velto::tui {
namespace {

// The start-up check opens the update box once, for a newer release, unless
// help or about is open by then; true once it has been looked at finished.
bool look_at_startup_check(App& app)
{
    const UpdateState state = app.update_checker.state();
    switch (state.kind) {
    case UpdateState::Kind::Idle:
    case UpdateState::Kind::Checking: return false;
    case UpdateState::Kind::Done:
        if (state.info.is_newer && !app.show_help && !app.show_about) app.show_update = true;
        return true;
    case UpdateState::Kind::Failed: return true;
    }
    return true;
}

} // namespace

Status run_main_loop(App& app, term::Terminal& terminal, Receiver<Snapshot>& snapshots, Receiver<AppEvent>& input,
                     const UserSettings& loaded)
{
    FoldState fold;
    bool startup_check_seen = !loaded.check_updates_on_startup;
    bool changed = true;
    std::optional<ui::FrameStamp> drawn_stamp;

    for (;;) {
        while (auto snapshot = snapshots.try_receive()) {
            apply_snapshot(app, std::move(*snapshot), fold);
            changed = true;
        }

        // A frame only when something it shows changed: the screen stays the
        // same otherwise, and an idle monitor costs next to nothing.
        const auto now = std::chrono::system_clock::now();
        const ui::FrameStamp stamp = ui::frame_stamp(app, now);
        if (changed || stamp != drawn_stamp) {
            if (Status drawn = terminal.draw([&](term::Buffer& frame) { ui::draw_ui(frame, app, now); }); !drawn)
                return drawn;
            drawn_stamp = stamp;
            changed = false;
        }

        if (auto event = input.receive_for(kInputPollPeriod)) {
            if (const auto* key = std::get_if<term::Key>(&*event)) {
                handle_key(app, *key);
                changed = true;
            } else if (std::holds_alternative<ResizeEvent>(*event)) {
                changed = true;
            }
        } else if (input.disconnected()) {
            // With the input gone the wait returns at once: pace the loop.
            std::this_thread::sleep_for(kInputPollPeriod);
        }

        if (!startup_check_seen && look_at_startup_check(app)) {
            startup_check_seen = true;
            changed = true;
        }
        if (app.quit) return {};
    }
}

} // namespace velto::tui
