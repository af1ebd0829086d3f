#pragma once
// The two full-screen notices before the dashboard: the size notice on a
// small terminal, and the telemetry question for a user never asked.

#include <cstdint>

#include "core/error.hpp"
#include "term/events.hpp"
#include "term/terminal.hpp"

namespace velto::tui {

// Below this the size notice is shown.
inline constexpr std::uint16_t kMinCols = 120;
inline constexpr std::uint16_t kMinRows = 30;
inline constexpr int kSizeNoticeSeconds = 5;

Status draw_start_splash(term::Terminal& terminal, std::uint16_t cols, std::uint16_t rows, int seconds_left);
Status draw_telemetry_consent(term::Terminal& terminal);

// Counts down from five seconds, one second per step; any event (read and
// thrown away) ends it at once. Shows nothing on a large enough terminal.
Status run_size_notice(term::Terminal& terminal, term::EventReader& events);

// Asks until "y"/"Y" (true) or "n"/"N"/Esc (false).
Result<bool> run_telemetry_consent(term::Terminal& terminal, term::EventReader& events);

} // namespace velto::tui
