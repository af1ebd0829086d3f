#include "tui/main_loop.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/console.hpp"
#include "tui/fold.hpp"
#include "tui/keys.hpp"
#include "ui/draw.hpp"
#include "ui/update.hpp"

namespace velto::tui {
namespace {

using std::chrono::milliseconds;

// The start-up check opens the update box once, for a newer release, unless
// help or about is open by then; true once it has been looked at finished.
bool look_at_startup_check(App& app)
{
    const UpdateState& state = app.update;
    switch (state.kind) {
    case UpdateState::Kind::Idle:
    case UpdateState::Kind::Checking: return false;
    case UpdateState::Kind::Done:
        if (state.info.is_newer && app.overlay == Overlay::None) app.overlay = Overlay::Update;
        return true;
    case UpdateState::Kind::Failed: return true;
    }
    return true;
}

// How long the loop may sleep before what the frame shows can change on its
// own: the clock's next second, or a short period while something without a
// wake-up of its own is watched (the search cursor's blink, a release check).
milliseconds time_to_next_change(std::chrono::system_clock::time_point now, bool watching)
{
    if (watching) return kWatchPeriod;
    const auto into_second = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()) % std::chrono::seconds(1);
    return milliseconds(1000) - (into_second < milliseconds(0) ? into_second + milliseconds(1000) : into_second);
}

// A kill waits for "y" only while its question is on screen: the key that
// asked it on a screen too small does nothing, and a resize that hides the
// question cancels it.
void drop_kill_not_shown(App& app, const term::Terminal& terminal)
{
    if (!app.pending_kill) return;
    const Result<term::Size> size = terminal.size();
    if (size && ui::kill_question_fits({0, 0, size->cols, size->rows})) return;
    app.pending_kill.reset();
}

// A kill question takes only a key typed after it showed, one at a time:
// never one that was already waiting, and never one of a burst too fast to
// be typed (a paste where the console does not mark it).
bool may_answer(const term::KeyPress& press, const std::optional<std::chrono::steady_clock::time_point>& shown_at)
{
    return shown_at && press.read_at >= *shown_at && !press.in_burst;
}

bool help_shows_telemetry(const term::Terminal& terminal)
{
    const Result<term::Size> size = terminal.size();
    return size && ui::help_shows_telemetry({0, 0, size->cols, size->rows});
}

} // namespace

Status run_main_loop(App& app, term::Terminal& terminal, Receiver<AppEvent>& events, const UserSettings& loaded,
                     const WallClock& clock)
{
    FoldState fold;
    bool startup_check_seen = !loaded.check_updates_on_startup;
    bool changed = true;
    std::optional<ui::FrameStamp> drawn_stamp;
    // When the frame that shows the pending kill's question was drawn.
    std::optional<std::chrono::steady_clock::time_point> question_shown_at;

    // Takes one event and then everything queued behind it, in order:
    // snapshots are folded and keys handled as they came. True on quit, so no
    // frame is drawn after the key that set it.
    const auto take = [&](std::optional<AppEvent> event) {
        for (; event; event = events.try_receive()) {
            if (auto* snapshot = std::get_if<SnapshotEvent>(&*event)) {
                apply_snapshot(app, std::move(*snapshot->snapshot), fold);
                changed = true;
            } else if (const auto* press = std::get_if<term::KeyPress>(&*event)) {
                const bool asking = app.pending_kill.has_value();
                if (asking && !may_answer(*press, question_shown_at)) continue;
                if (app.overlay == Overlay::Help) app.help_shows_telemetry = help_shows_telemetry(terminal);
                handle_key(app, press->key);
                drop_kill_not_shown(app, terminal);
                if (!asking || !app.pending_kill) question_shown_at.reset();
                changed = true;
                if (app.quit) return true;
            } else if (std::holds_alternative<CloseEvent>(*event)) {
                return true;
            } else if (std::holds_alternative<ResizeEvent>(*event)) {
                drop_kill_not_shown(app, terminal);
                // Also sent when the program was continued after a stop,
                // with the shell's lines over the last frame.
                terminal.repaint_next();
                changed = true;
            }
        }
        return false;
    };

    // Snapshots queued behind the start screens are all folded before the
    // first frame.
    if (take(events.try_receive())) return {};
    for (;;) {
        app.update = app.update_checker.state();
        if (!startup_check_seen && look_at_startup_check(app)) {
            startup_check_seen = true;
            changed = true;
        }

        // A frame only when something it shows changed: the screen stays the
        // same otherwise, and an idle monitor costs next to nothing.
        const auto now = clock();
        const ui::FrameStamp stamp = ui::frame_stamp(app, now);
        if (changed || stamp != drawn_stamp) {
            ui::DrawnFrame frame_left;
            if (Status drawn = terminal.draw([&](term::Buffer& frame) { frame_left = ui::draw_ui(frame, app, now); });
                !drawn) {
                // A terminal that went away takes no more frames: the program
                // quits as the close asks, saving what the user chose.
                if (platform::console_closing()) return {};
                return drawn;
            }
            if (frame_left.table_offset) {
                app.scroll_offset = *frame_left.table_offset;
                app.table_rows = frame_left.table_rows;
            }
            drawn_stamp = stamp;
            changed = false;
            if (app.pending_kill && !question_shown_at) question_shown_at = std::chrono::steady_clock::now();
        }

        // Keys, resizes and snapshots wake the loop at once; otherwise it
        // sleeps until the frame could change on its own.
        const bool watching = app.search_mode || app.overlay == Overlay::Update || !startup_check_seen;
        const milliseconds wait = time_to_next_change(now, watching);
        std::optional<AppEvent> event = events.receive_for(wait);
        if (!event && events.disconnected()) std::this_thread::sleep_for(wait);
        if (take(std::move(event))) return {};
    }
}

} // namespace velto::tui
