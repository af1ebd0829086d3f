#include "config/settings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/user_dir.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/record.hpp"
#include "core/toml_read.hpp"
#include "core/toml_write.hpp"
#include "core/unicode.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace velto {
namespace {

const log::Logger kLog("settings", log::Owner::Library);

// Causes in notices and logs are cut here: a value of megabytes is not repeated.
constexpr std::size_t kLongestCause = 160;

constexpr std::uint64_t kLargestTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The keys in file order, and the members they name.
constexpr std::array<std::string_view, kUserSettingsKeyCount> kKeys = {
    "chart_tab",         "chart_mode",    "sort_column",   "sort_ascending",     "category_filter",
    "split_pct",         "refresh_ms",    "anonymous_id",  "telemetry_prompted", "telemetry_enabled",
    "enable_tray",       "close_to_tray", "start_in_tray", "tray_show_text",     "tray_display_mode",
    "check_updates_on_startup",
};
constexpr auto kMembers = std::tuple{
    &UserSettings::chart_tab,          &UserSettings::chart_mode,        &UserSettings::sort_column,
    &UserSettings::sort_ascending,     &UserSettings::category_filter,   &UserSettings::split_pct,
    &UserSettings::refresh_ms,         &UserSettings::anonymous_id,      &UserSettings::telemetry_prompted,
    &UserSettings::telemetry_enabled,  &UserSettings::enable_tray,       &UserSettings::close_to_tray,
    &UserSettings::start_in_tray,      &UserSettings::tray_show_text,    &UserSettings::tray_display_mode,
    &UserSettings::check_updates_on_startup,
};
static_assert(std::tuple_size_v<decltype(kMembers)> == kUserSettingsKeyCount);

// Calls f(index, member pointer) for every key in order.
template <class F>
void for_each_member(F&& f)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(I, std::get<I>(kMembers)), ...);
    }(std::make_index_sequence<kUserSettingsKeyCount>{});
}

// Copies the values of the keys in `keys` from `from` into `to`.
void copy_keys(const UserSettings& from, UserSettings& to, SettingsKeys keys)
{
    for_each_member([&](std::size_t i, auto member) {
        if (keys.test(i)) to.*member = from.*member;
    });
}

const RecordSchema<UserSettings>& settings_schema()
{
    static const auto schema = [] {
        RecordSchema<UserSettings> s("struct UserSettings");
        for_each_member([&](std::size_t i, auto member) { s.field(std::string(kKeys[i]), member); });
        return s;
    }();
    return schema;
}

std::string shown(const std::filesystem::path& path) { return lossy_utf8(path.string()); }

// The choices the programs offer. A text outside its list means nothing to
// either program and reads as the default choice; the page writes "mem" for
// the memory column, the terminal program "memory".
struct Choices {
    std::string UserSettings::*member;
    std::span<const std::string_view> known;
};
constexpr std::string_view kChartTabs[] = {"cpu", "gpu", "mem", "net", "disk"};
constexpr std::string_view kChartModes[] = {"default", "horizon"};
constexpr std::string_view kSortColumns[] = {"memory", "mem", "name", "pid", "cpu", "vram"};
constexpr std::string_view kCategoryFilters[] = {"all", "ai", "dev", "watch"};
const Choices kChoices[] = {
    {&UserSettings::chart_tab, kChartTabs},
    {&UserSettings::chart_mode, kChartModes},
    {&UserSettings::sort_column, kSortColumns},
    {&UserSettings::category_filter, kCategoryFilters},
};

void fall_back_to_known_choices(UserSettings& settings)
{
    const UserSettings defaults;
    for (const Choices& c : kChoices) {
        const std::string& text = settings.*c.member;
        if (std::find(c.known.begin(), c.known.end(), text) == c.known.end()) settings.*c.member = defaults.*c.member;
    }
}

// Takes the keys of one table into `reading`; a key met a second time (only
// the line-by-line reading can meet one) is a fault and keeps its default.
void take_keys(const Object& table, SettingsReading& reading, SettingsKeys& seen)
{
    for (const auto& [key, value] : table) {
        const auto index = settings_key_index(key);
        if (!index) continue;
        if (seen.test(*index)) {
            if (reading.read.test(*index)) copy_keys(UserSettings{}, reading.settings, SettingsKeys().set(*index));
            reading.read.reset(*index);
            reading.faults.push_back(key + " (given twice)");
            continue;
        }
        seen.set(*index);
        UserSettings trial = reading.settings;
        if (Status s = settings_schema().read(Value::object({{key, value}}), trial); !s) {
            reading.faults.push_back(key + " (" + shortened(s.error().message(), kLongestCause) + ")");
            continue;
        }
        reading.settings = std::move(trial);
        reading.read.set(*index);
    }
}

// A text that is not TOML as a whole, line by line as the save writes it, up
// to the first table header (the keys below one are not ours).
void take_lines(std::string_view text, SettingsReading& reading)
{
    SettingsKeys seen;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') break;
        if (is_valid_utf8(line)) {
            if (auto parsed = parse_toml(line)) {
                take_keys(parsed->as_object(), reading, seen);
                continue;
            }
        }
        // The key a broken line was meant for: a dotted key names its first part.
        const auto index = settings_key_index(trimmed.substr(0, trimmed.find_first_of("=. \t")));
        if (!index || seen.test(*index)) continue;
        seen.set(*index);
        reading.faults.push_back(fmt::format("{} (line {} is not valid TOML)", kKeys[*index], number));
    }
}

} // namespace

std::string new_anonymous_id()
{
    unsigned char bytes[16];
    if (Status s = platform::random_bytes(bytes, sizeof bytes); !s)
        panic("could not retrieve random bytes for uuid: " + s.error().full());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

std::string default_tray_display_mode() { return "chart+text"; }

UserSettings default_user_settings() { return UserSettings{}; }

SettingsKeys changed_settings_keys(const UserSettings& before, const UserSettings& after)
{
    SettingsKeys changed;
    for_each_member([&](std::size_t i, auto member) { changed.set(i, before.*member != after.*member); });
    return changed;
}

std::optional<std::size_t> settings_key_index(std::string_view key)
{
    const auto found = std::find(kKeys.begin(), kKeys.end(), key);
    if (found == kKeys.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kKeys.begin());
}

std::filesystem::path settings_path()
{
    std::filesystem::path dir = user_config_dir().value_or(std::filesystem::path(".") / "velto");
    return dir / "settings.toml";
}

Status read_user_settings(const Value& value, UserSettings& settings)
{
    return settings_schema().read(value, settings);
}

SettingsReading read_user_settings_text(std::string_view toml_text)
{
    SettingsReading reading;
    auto document = is_valid_utf8(toml_text) ? parse_toml(toml_text)
                                             : Result<Value>(Error("stream did not contain valid UTF-8"));
    if (document) {
        SettingsKeys seen;
        take_keys(document->as_object(), reading, seen);
    } else {
        take_lines(toml_text, reading);
        if (reading.read.none()) reading.unreadable = shortened(document.error().message(), kLongestCause);
    }
    fall_back_to_known_choices(reading.settings);
    return reading;
}

LoadedSettings load_user_settings_noticed()
{
    const std::filesystem::path path = settings_path();
    if (!platform::path_exists(path)) {
        kLog.info("Using default settings: {}", "reading " + shown(path));
        return {default_user_settings(), std::nullopt};
    }
    // Nothing of the file could be read: the defaults, and the file is kept
    // beside the next one the save writes (a fifo or a folder holds nothing
    // to keep).
    auto nothing_read = [&](std::string_view step, const std::string& cause) {
        kLog.info("Using default settings: {} {}", step, shown(path));
        std::error_code ec;
        const std::string kept = std::filesystem::is_regular_file(path, ec)
                                     ? ", and the file is kept as " + path.filename().string() + ".bad"
                                     : "";
        return fmt::format("{} could not be read: {}; defaults in use{}", shown(path), cause, kept);
    };
    LoadedSettings loaded;
    auto text = platform::read_file(path);
    if (!text) {
        loaded.notice = nothing_read("reading", text.error().message());
    } else {
        SettingsReading reading = read_user_settings_text(*text);
        loaded.settings = std::move(reading.settings);
        if (reading.unreadable) {
            loaded.notice = nothing_read("parsing", *reading.unreadable);
        } else if (!reading.faults.empty()) {
            loaded.notice = fmt::format("Some settings in {} could not be read and take their defaults: {}",
                                        shown(path), fmt::join(reading.faults, ", "));
        }
    }
    if (loaded.notice) kLog.warn("{}", *loaded.notice);
    return loaded;
}

UserSettings load_user_settings() { return load_user_settings_noticed().settings; }

Result<std::string> settings_to_toml(const UserSettings& s)
{
    if (s.refresh_ms > kLargestTomlInteger) return Error("refresh_ms is out of range for a TOML integer");
    auto boolean = [](bool b) { return b ? "true" : "false"; };
    std::string text;
    text += fmt::format("chart_tab = {}\n", toml_quote(s.chart_tab));
    text += fmt::format("chart_mode = {}\n", toml_quote(s.chart_mode));
    text += fmt::format("sort_column = {}\n", toml_quote(s.sort_column));
    text += fmt::format("sort_ascending = {}\n", boolean(s.sort_ascending));
    text += fmt::format("category_filter = {}\n", toml_quote(s.category_filter));
    text += fmt::format("split_pct = {}\n", s.split_pct);
    text += fmt::format("refresh_ms = {}\n", s.refresh_ms);
    text += fmt::format("anonymous_id = {}\n", toml_quote(s.anonymous_id));
    text += fmt::format("telemetry_prompted = {}\n", boolean(s.telemetry_prompted));
    text += fmt::format("telemetry_enabled = {}\n", boolean(s.telemetry_enabled));
    text += fmt::format("enable_tray = {}\n", boolean(s.enable_tray));
    text += fmt::format("close_to_tray = {}\n", boolean(s.close_to_tray));
    text += fmt::format("start_in_tray = {}\n", boolean(s.start_in_tray));
    text += fmt::format("tray_show_text = {}\n", boolean(s.tray_show_text));
    text += fmt::format("tray_display_mode = {}\n", toml_quote(s.tray_display_mode));
    text += fmt::format("check_updates_on_startup = {}\n", boolean(s.check_updates_on_startup));
    // The load reads no larger file: such a text would cost every setting at
    // the next start.
    if (text.size() > platform::kMaxWholeFileSize) {
        std::size_t longest = 0;
        std::size_t longest_size = 0;
        for_each_member([&](std::size_t i, auto member) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.*member)>, std::string>) {
                if ((s.*member).size() > longest_size) longest_size = (s.*member).size(), longest = i;
            }
        });
        return Error(fmt::format("{} is {} bytes long; the settings file may hold at most {} MiB", kKeys[longest],
                                 longest_size, platform::kMaxWholeFileSize / (std::size_t{1024} * 1024)));
    }
    return text;
}

Status save_user_settings(const UserSettings& settings, SettingsKeys changed)
{
    const std::filesystem::path path = settings_path();
    const std::filesystem::path parent = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error(ec.message()).context("creating " + shown(parent));

    // Nothing is written for a record the next load would refuse.
    if (auto text = settings_to_toml(settings); !text) return std::move(text).error().context("serializing settings");

    // Both programs save to the same file: from the re-read to the rename
    // no other save runs, so neither overwrites what the other wrote.
    std::filesystem::path lock_path = path;
    lock_path += ".lock";
    auto lock = platform::FileLock::acquire(lock_path);
    if (!lock) return std::move(lock).error().context("writing " + shown(path));

    UserSettings merged = settings;
    if (platform::path_exists(path)) {
        auto current = platform::read_file(path);
        SettingsReading reading = current ? read_user_settings_text(*current) : SettingsReading{};
        if ((!current || reading.unreadable) && std::filesystem::is_regular_file(path, ec)) {
            // Nothing of it could be read: the user's file is kept, not lost.
            std::filesystem::path kept = path;
            kept += ".bad";
            std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return Error(ec.message()).context("keeping " + shown(path) + " as " + shown(kept));
        }
        copy_keys(reading.settings, merged, reading.read & ~changed);
    }

    auto text = settings_to_toml(merged);
    if (!text) return std::move(text).error().context("serializing settings");
    // Through a temporary file and a rename: a reader never sees half a file.
    if (Status s = platform::write_file_atomically(path, *text); !s)
        return std::move(s).context("writing " + shown(path));

    kLog.info("Settings saved to {}", shown(path));
    return {};
}

} // namespace velto
