#pragma once
// The per-user settings record in settings.toml, shared by both programs.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// How many keys the record has.
inline constexpr std::size_t kUserSettingsKeyCount = 16;

// One bit per key of the record, in key order.
using SettingsKeys = std::bitset<kUserSettingsKeyCount>;
inline constexpr SettingsKeys kAllSettingsKeys{(1ULL << kUserSettingsKeyCount) - 1};

// The keys whose values differ between the two records.
SettingsKeys changed_settings_keys(const UserSettings& before, const UserSettings& after);

// The bit of one key, by its name in the file; none for a name the record
// does not have.
std::optional<std::size_t> settings_key_index(std::string_view key);

// velto/settings.toml under the roaming application-data folder, or under
// "." when that folder cannot be resolved.
std::filesystem::path settings_path();

// What a settings text gave: every key that reads well, the default for
// every other one.
struct SettingsReading {
    UserSettings settings;
    SettingsKeys read; // the keys taken from the text
    // One entry per key that was there but could not be read: "key (why)".
    std::vector<std::string> faults;
    // Set when the text could not be parsed and no key could be saved from
    // it: why.
    std::optional<std::string> unreadable;
};

// Reads settings.toml text. A text that is not TOML as a whole is read line
// by line, so that one broken line costs only its own key. A choice whose
// text names no choice (chart_tab = "banana") reads as the default choice.
SettingsReading read_user_settings_text(std::string_view toml_text);

// What the load found, and what the user is to be told once when the file
// could not be read whole.
struct LoadedSettings {
    UserSettings settings;
    std::optional<std::string> notice;
};

// Never fails: a missing file gives the defaults (with a fresh id) and one
// Info line; a broken one every key that reads well, and a notice.
LoadedSettings load_user_settings_noticed();
UserSettings load_user_settings();

// Writes the 16 lines. Under a lock on the settings file, the file is read
// again first and every key outside `changed` keeps what the file holds, so
// a save carries over what another program wrote meanwhile. A file nothing
// could be read from is kept as settings.toml.bad before it is replaced.
// Errors: "creating {}", "serializing settings", "writing {}".
Status save_user_settings(const UserSettings& settings, SettingsKeys changed = kAllSettingsKeys);

// The file text the save writes. A record whose text the load would refuse
// (larger than a settings file may be) is an error.
Result<std::string> settings_to_toml(const UserSettings& settings);

// Reads a parsed table or object over `settings` (missing keys keep what it
// holds), or an array holding the values in key order (elements beyond the
// 16th are not looked at). Errors name the value and what was expected.
Status read_user_settings(const Value& value, UserSettings& settings);

} // namespace velto
