#pragma once
// The per-user settings record in settings.toml, shared by both programs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace velto {

class Value;

// A fresh random version-4 UUID, hyphenated lower-case hex (36 characters).
// Ends the program when the system's random source fails.
std::string new_anonymous_id();

std::string default_tray_display_mode();

struct UserSettings {
    std::string chart_tab = "cpu";
    std::string chart_mode = "default";
    std::string sort_column = "memory";
    bool sort_ascending = false;
    std::string category_filter = "all";
    std::uint16_t split_pct = 58;
    std::uint64_t refresh_ms = 500;
    std::string anonymous_id = new_anonymous_id();
    bool telemetry_prompted = false;
    bool telemetry_enabled = false;
    bool enable_tray = true;
    bool close_to_tray = true;
    bool start_in_tray = false;
    bool tray_show_text = true;
    std::string tray_display_mode = default_tray_display_mode();
    bool check_updates_on_startup = false;

    bool operator==(const UserSettings&) const = default;
};

UserSettings default_user_settings();

// velto/settings.toml under the roaming application-data folder, or under
// "." when that folder cannot be resolved.
std::filesystem::path settings_path();

// Never fails: any problem gives the defaults (with a fresh id) and one Info line.
UserSettings load_user_settings();

// Writes the whole record (16 lines). Errors: "creating {}",
// "serializing settings", "writing {}".
Status save_user_settings(const UserSettings& settings);

// The file text the save writes.
Result<std::string> settings_to_toml(const UserSettings& settings);

// Reads a record from settings.toml text; missing keys take their defaults.
Result<UserSettings> parse_user_settings(std::string_view toml_text);

// How many keys the record has.
inline constexpr std::size_t kUserSettingsKeyCount = 16;

// Reads a parsed table or object over `settings` (missing keys keep what it
// holds), or an array holding the values in key order (elements beyond the
// 16th are not looked at). Errors name the value and what was expected.
Status read_user_settings(const Value& value, UserSettings& settings);

} // namespace velto
