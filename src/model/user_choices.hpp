#pragma once
// The interface choices that settings.toml keeps, between the record and the
// interface state: applied at start, written back at quit.

#include "config/settings.hpp"
#include "model/state.hpp"

namespace velto::model {

// The choices of the settings record; a text that names no choice gives the
// default, split_pct is kept within 30..70, refresh_ms is not applied (the
// configuration's interval holds at start).
void apply_user_settings(State& state, const UserSettings& settings);

// The record to save: the state's choices and its interval in force,
// everything else as loaded at start.
UserSettings to_user_settings(const State& state, const UserSettings& loaded);

} // namespace velto::model
