#pragma once
// The main loop: folds every queued snapshot into the App, draws a frame
// when something it shows changed, waits up to 16 ms for one input event and
// hands keys to the key handler, until the user quits.

#include "config/settings.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/input.hpp"

namespace velto::tui {

// Returns when `quit` is set, or with the error of a failed draw.
Status run_main_loop(App& app, term::Terminal& terminal, Receiver<Snapshot>& snapshots, Receiver<AppEvent>& input,
                     const UserSettings& loaded);

} // namespace velto::tui
