#pragma once
// The per-user settings record in settings.toml, shared by both programs.

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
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

// The texts a choice key may hold. A text outside its list means nothing to
// either program and reads as the default choice; the page writes "mem" for
// the memory column, the terminal program "memory".
inline constexpr std::string_view kChartTabChoices[] = {"cpu", "gpu", "mem", "net", "disk"};
inline constexpr std::string_view kChartModeChoices[] = {"default", "horizon"};
// The sort columns' texts, each written once here: the terminal program's
// sort columns take them from these names.
inline constexpr std::string_view kSortByName = "name", kSortByPid = "pid", kSortByCpu = "cpu",
                                  kSortByMemory = "memory", kSortByVram = "vram";
inline constexpr std::string_view kSortColumnChoices[] = {kSortByMemory, "mem",      kSortByName,
                                                          kSortByPid,    kSortByCpu, kSortByVram};
inline constexpr std::string_view kCategoryFilterChoices[] = {"all", "ai", "dev", "watch"};
// Not a choice of the key table: another text is kept, and the older
// tray_show_text decides what the tray shows.
inline constexpr std::string_view kTrayDisplayModeChoices[] = {"chart", "chart+text", "text"};

// One key of the record: its name in settings.toml and in the page's JSON,
// the member it fills (its kind is the member's type; its default the
// member's initializer) and, for a choice, the texts it may hold.
struct SettingsKey {
    using Member = std::variant<std::string UserSettings::*, bool UserSettings::*, std::uint16_t UserSettings::*,
                                std::uint64_t UserSettings::*>;
    std::string_view name;
    Member member;
    std::span<const std::string_view> choices = {};
};

// Every key, in file order: the reader, both writers and the comparison of
// two records go by this table.
inline constexpr SettingsKey kSettingsKeys[] = {
    {"chart_tab", &UserSettings::chart_tab, kChartTabChoices},
    {"chart_mode", &UserSettings::chart_mode, kChartModeChoices},
    {"sort_column", &UserSettings::sort_column, kSortColumnChoices},
    {"sort_ascending", &UserSettings::sort_ascending},
    {"category_filter", &UserSettings::category_filter, kCategoryFilterChoices},
    {"split_pct", &UserSettings::split_pct},
    {"refresh_ms", &UserSettings::refresh_ms},
    {"anonymous_id", &UserSettings::anonymous_id},
    {"telemetry_prompted", &UserSettings::telemetry_prompted},
    {"telemetry_enabled", &UserSettings::telemetry_enabled},
    {"enable_tray", &UserSettings::enable_tray},
    {"close_to_tray", &UserSettings::close_to_tray},
    {"start_in_tray", &UserSettings::start_in_tray},
    {"tray_show_text", &UserSettings::tray_show_text},
    {"tray_display_mode", &UserSettings::tray_display_mode},
    {"check_updates_on_startup", &UserSettings::check_updates_on_startup},
};

// How many keys the record has.
inline constexpr std::size_t kUserSettingsKeyCount = std::size(kSettingsKeys);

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

// Where one definition of a key stands in a settings text: its lines (from
// 1) and what follows its value on the last one (a comment, kept when the
// key is written again).
struct SettingsKeyLines {
    std::size_t first = 0;
    std::size_t last = 0;
    std::string trailing;
};

// How many of a text's faults are named: a file of a million broken lines
// is told in a line, not in megabytes.
inline constexpr std::size_t kNamedSettingsFaults = 5;

// What a settings text gave: every key that reads well, the default for
// every other one.
struct SettingsReading {
    UserSettings settings;
    SettingsKeys read; // the keys taken from the text
    // One entry per key that was there but could not be read, or per line
    // that could not be read at all: "key (why)", "line 3 (why)"; the first
    // kNamedSettingsFaults of them, and how many more there were.
    std::vector<std::string> faults;
    std::size_t more_faults = 0;
    // Set when the text could not be parsed and no key of ours could be
    // read or placed in it: why.
    std::optional<std::string> unreadable;
    // Every definition of each key at the top of the text, read or not.
    std::array<std::vector<SettingsKeyLines>, kUserSettingsKeyCount> places;
    // The line of the first table header: the keys below it are a table's.
    std::optional<std::size_t> first_table_line;
    // Keys of ours that stood only below a table header (which settings.toml
    // never has): read from there all the same, and moved back to the top by
    // the next save. One entry each for the notice: "chart_tab (line 7, below
    // [ui])". Their places are their lines there.
    SettingsKeys below_table;
    std::vector<std::string> moved;
    // False when a key of ours is a table there, whose lines cannot be
    // told apart from the text around them.
    bool placed = true;
};

// Reads the text of settings.toml (its document: see toml_document).
// A text that is not TOML as a whole is read line by line, so that one broken
// line costs only its own key (a broken table header is a broken line); a
// multi-line string is one piece, never read from inside. A key of ours below a table header is read from
// there when the top level does not have it. A choice
// whose text names no choice (chart_tab = "banana") reads as the default
// choice and is told as a fault.
SettingsReading read_user_settings_text(std::string_view file_text);

// The keys that stand in the text on lines that could not be read.
SettingsKeys unread_settings_keys(const SettingsReading& reading);

// What a save writes over a settings text.
struct MergedSettingsText {
    std::string text;
    // Set when the text loses something of the file that could not be read
    // (the lines of a key written over them, or the whole file when it gave
    // way to the record's own text): the file is kept aside first.
    bool drops_unread = false;
    // The keys whose unread lines it writes over.
    SettingsKeys replaced_unread;
    // The record's own text took the place of the file's.
    bool whole = false;
};

// The text a save writes over `current`, the file's text as `reading` read
// it: the keys in `write` and every key the text does not hold take their
// values from `settings`, on the lines where they stood (or, when new or
// found below a table header, before the first table header); every other
// line stays as it was, those of a key that could not be read among them.
// A text whose keys cannot be placed, or that nothing could be read from,
// gives way to the record's own text. A byte-order mark the text opens with
// stays where its lines do.
Result<MergedSettingsText> merge_settings_text(std::string_view current, const SettingsReading& reading,
                                               const UserSettings& settings, SettingsKeys write);

// The line of one key ("key = value", without the line end).
std::string settings_key_line(const UserSettings& settings, std::size_t key);

// Copies the values of the keys in `keys`.
void copy_settings_keys(const UserSettings& from, UserSettings& to, SettingsKeys keys);

// What the saves of a run did to the file beyond writing their keys.
struct SettingsSaveReport {
    bool saved = false;    // a save wrote the file (keys below a table header went back to the top)
    bool kept_bad = false; // the file was copied to settings.toml.bad first
    bool whole = false;    // the record's own text took the place of the file's
    SettingsKeys replaced; // keys whose unread lines a save wrote over

    SettingsSaveReport& operator|=(const SettingsSaveReport& later);
};

// What the load found that the user is to be told of the file.
struct SettingsFindings {
    // The file's path as shown, and the name of the copy a save keeps aside.
    std::string file;
    std::string bad_name;
    // Why nothing of it could be read, and whether a save can copy it aside.
    std::optional<std::string> unreadable;
    bool can_keep = false;
    // As SettingsReading has them.
    std::vector<std::string> faults;
    std::size_t more_faults = 0;
    // The keys on lines that could not be read, and how many lines each.
    SettingsKeys unread;
    std::array<std::size_t, kUserSettingsKeyCount> unread_lines{};
    // The keys read below a table header.
    std::vector<std::string> moved;
};

// What the user is told once of the file, as it stands after what the saves
// of the run did (none at start); nothing when it read whole.
std::optional<std::string> settings_notice(const SettingsFindings& found, const SettingsSaveReport& saves = {});

// What the load found, and what the user is to be told once when the file
// could not be read whole (the notice at start).
struct LoadedSettings {
    UserSettings settings;
    std::optional<std::string> notice;
    SettingsFindings findings;
};

// Never fails: a missing file gives the defaults (with a fresh id) and one
// Info line; a broken one every key that reads well, and a notice.
LoadedSettings load_user_settings_noticed();
UserSettings load_user_settings();

// Writes the keys in `changed`. Under a lock on the settings file, the file
// is read again first and every key outside `changed` keeps what the file
// holds, line for line with the comments and keys of others, so a save
// carries over what another program wrote meanwhile (merge_settings_text).
// A file nothing could be read from, or whose unread lines the save drops,
// is kept as settings.toml.bad before it is replaced; when no copy can be
// made it stays as it is and nothing is saved. Temporary files an interrupted save left beside it are removed.
// A lock another program holds is waited for kSettingsLockWait at most, so
// a program that never lets it go stops no save for good: "writing {}",
// with the lock file named as held.
// Errors: "creating {}", "serializing settings", "writing {}".
inline constexpr std::chrono::seconds kSettingsLockWait{5};
Status save_user_settings(const UserSettings& settings, SettingsKeys changed = kAllSettingsKeys);
// The same, saying what the save did to the file.
Result<SettingsSaveReport> save_user_settings_reported(const UserSettings& settings,
                                                       SettingsKeys changed = kAllSettingsKeys);

// The record as the page reads it: one JSON object, the keys in file order.
std::string settings_to_json(const UserSettings& settings);

// The file text the save writes. A record whose text the load would refuse
// (larger than a settings file may be) is an error.
Result<std::string> settings_to_toml(const UserSettings& settings);

// Reads a parsed table or object over `settings` (missing keys keep what it
// holds), or an array holding the values in key order (elements beyond the
// last key are not looked at). Errors name the value and what was expected.
Status read_user_settings(const Value& value, UserSettings& settings);

} // namespace velto
