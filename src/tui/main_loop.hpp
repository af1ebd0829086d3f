#pragma once
// The main loop: folds every queued snapshot into the App, draws a frame
// when something it shows changed, waits up to 16 ms for one input event and
// hands keys to the key handler, until the user quits.

#include <chrono>
#include <functional>

#include "config/settings.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/input.hpp"

namespace velto::tui {

// The wall clock the frames show (tests hold it still or move it on).
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Returns when `quit` is set, or with the error of a failed draw.
Status run_main_loop(App& app, term::Terminal& terminal, Receiver<Snapshot>& snapshots, Receiver<AppEvent>& input,
                     const UserSettings& loaded, const WallClock& clock = std::chrono::system_clock::now);

} // namespace velto::tui
