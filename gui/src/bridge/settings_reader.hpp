#pragma once
// The settings record the page sends with save_settings.

#include "config/settings.hpp"
#include "core/error.hpp"
#include "core/value.hpp"

namespace velto::gui {

// An object (unknown keys skipped, missing keys at their defaults, a missing
// id a fresh one) or an array of at most 16 values in key order. The error
// texts name the value and what was expected, never the key.
Result<UserSettings> deserialize_user_settings_json(const Value& value);

} // namespace velto::gui
