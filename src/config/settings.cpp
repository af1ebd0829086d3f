#include "config/settings.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "config/user_dir.hpp"
#include "core/json_write.hpp"
#include "core/panic.hpp"
#include "core/record.hpp"
#include "core/toml_write.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace velto {
namespace {

constexpr std::uint64_t kLargestTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Calls f(index, member pointer) for every key in order.
template <class F>
void for_each_member(F&& f)
{
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        std::visit([&](auto member) { f(i, member); }, kSettingsKeys[i].member);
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

void copy_settings_keys(const UserSettings& from, UserSettings& to, SettingsKeys keys)
{
    for_each_member([&](std::size_t i, auto member) {
        if (keys.test(i)) to.*member = from.*member;
    });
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
    Status read = settings_schema().read(value, settings);
    if (read) return read;
    // A JSON record tells no lines, so the key that failed is named in the
    // text itself: the first one whose value alone does not read.
    const auto named = [&](std::string_view key, const Value& member) -> std::optional<Error> {
        UserSettings trial;
        if (settings_schema().read(Value::object({{std::string(key), member}}), trial)) return std::nullopt;
        return Error(fmt::format("key `{}`: {}", key, read.error().message()));
    };
    if (value.kind() == Value::Kind::Object) {
        for (const auto& [key, member] : value.as_object())
            if (settings_key_index(key))
                if (auto error = named(key, member)) return std::move(*error);
    } else if (value.kind() == Value::Kind::Array) {
        const Array& elements = value.as_array();
        for (std::size_t i = 0; i < elements.size() && i < kUserSettingsKeyCount; ++i)
            if (auto error = named(kSettingsKeys[i].name, elements[i])) return std::move(*error);
    }
    return read;
}

std::string settings_key_line(const UserSettings& settings, std::size_t key)
{
    std::string line;
    std::visit(
        [&](auto member) { line = fmt::format("{} = {}", kSettingsKeys[key].name, toml_text(settings.*member)); },
        kSettingsKeys[key].member);
    return line;
}

Result<std::string> settings_to_toml(const UserSettings& s)
{
    if (s.refresh_ms > kLargestTomlInteger) return Error("refresh_ms is out of range for a TOML integer");
    std::string text;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i) text += settings_key_line(s, i) + "\n";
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

} // namespace velto
