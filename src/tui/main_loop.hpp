#pragma once
// The main loop: folds snapshots into the App and hands keys to the key
// handler as they arrive, and draws a frame only when something it shows
// changed, until the user quits.

#include <chrono>
#include <functional>

#include "config/settings.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "term/terminal.hpp"
#include "tui/app.hpp"
#include "tui/input.hpp"

namespace velto::tui {

// The wall clock the frames show (tests hold it still or move it on).
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// While a search cursor blinks or a release check may finish, the loop
// looks this often whether the frame changed.
inline constexpr std::chrono::milliseconds kWatchPeriod{16};

// Returns when `quit` is set, or with the error of a failed draw.
Status run_main_loop(App& app, term::Terminal& terminal, Receiver<AppEvent>& events, const UserSettings& loaded,
                     const WallClock& clock = std::chrono::system_clock::now);

} // namespace velto::tui
