#include "config/settings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/user_dir.hpp"
#include "core/json_write.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/record.hpp"
#include "core/toml_read.hpp"
#include "core/toml_write.hpp"
#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace velto {
namespace {

const log::Logger kSettingsLog("settings", log::Owner::Library);

// Causes in notices and logs are cut here: a value of megabytes is not repeated.
constexpr std::size_t kLongestCause = 160;

constexpr std::uint64_t kLargestTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Calls f(index, member pointer) for every key in order.
template <class F>
void for_each_member(F&& f)
{
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        std::visit([&](auto member) { f(i, member); }, kSettingsKeys[i].member);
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
        for_each_member([&](std::size_t i, auto member) { s.field(std::string(kSettingsKeys[i].name), member); });
        return s;
    }();
    return schema;
}

std::string shown(const std::filesystem::path& path) { return lossy_utf8(path_to_utf8(path)); }

void fall_back_to_known_choices(UserSettings& settings)
{
    const UserSettings defaults;
    for (const SettingsKey& key : kSettingsKeys) {
        if (key.choices.empty()) continue;
        const auto member = std::get<std::string UserSettings::*>(key.member);
        const std::string& text = settings.*member;
        if (std::find(key.choices.begin(), key.choices.end(), text) == key.choices.end())
            settings.*member = defaults.*member;
    }
}

// One value as settings.toml spells it.
template <class T>
std::string toml_text(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return toml_quote(value);
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else
        return std::to_string(value);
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
        reading.faults.push_back(fmt::format("{} (line {} is not valid TOML)", kSettingsKeys[*index].name, number));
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
    const auto found = std::find_if(std::begin(kSettingsKeys), std::end(kSettingsKeys),
                                    [&](const SettingsKey& k) { return k.name == key; });
    if (found == std::end(kSettingsKeys)) return std::nullopt;
    return static_cast<std::size_t>(found - std::begin(kSettingsKeys));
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
    auto document =
        is_valid_utf8(toml_text) ? parse_toml(toml_text) : Result<Value>(Error("stream did not contain valid UTF-8"));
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
        kSettingsLog.info("Using default settings: {}", "reading " + shown(path));
        return {default_user_settings(), std::nullopt};
    }
    // Nothing of the file could be read: the defaults, and the file is kept
    // beside the next one the save writes (a fifo or a folder holds nothing
    // to keep).
    auto nothing_read = [&](std::string_view step, const std::string& cause) {
        kSettingsLog.info("Using default settings: {} {}", step, shown(path));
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
    if (loaded.notice) kSettingsLog.warn("{}", *loaded.notice);
    return loaded;
}

UserSettings load_user_settings() { return load_user_settings_noticed().settings; }

Result<std::string> settings_to_toml(const UserSettings& s)
{
    if (s.refresh_ms > kLargestTomlInteger) return Error("refresh_ms is out of range for a TOML integer");
    std::string text;
    for_each_member([&](std::size_t i, auto member) {
        text += fmt::format("{} = {}\n", kSettingsKeys[i].name, toml_text(s.*member));
    });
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
        return Error(fmt::format("{} is {} bytes long; the settings file may hold at most {} MiB",
                                 kSettingsKeys[longest].name, longest_size,
                                 platform::kMaxWholeFileSize / (std::size_t{1024} * 1024)));
    }
    return text;
}

std::string settings_to_json(const UserSettings& s)
{
    JsonWriter w;
    w.begin_object();
    for_each_member([&](std::size_t i, auto member) { w.field(kSettingsKeys[i].name, s.*member); });
    w.end_object();
    return w.take();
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

    kSettingsLog.info("Settings saved to {}", shown(path));
    return {};
}

} // namespace velto
