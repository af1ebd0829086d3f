#pragma once
// The single entry point for the user's keys. Overlays, a pending kill and
// search mode take keys first, in that order; then the process view, then
// the dashboard. Modifiers are not looked at: Ctrl+C acts as "c".

#include "term/key.hpp"
#include "tui/app.hpp"

namespace velto::tui {

// The interval "+" and "-" move in, and its upper bound.
inline constexpr std::uint64_t kRefreshStepMs = 100;
inline constexpr std::uint64_t kRefreshMaxMs = 5000;

void handle_key(App& app, const term::Key& key);

} // namespace velto::tui
