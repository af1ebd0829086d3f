#include "config/settings.hpp"

#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "config/user_dir.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/record.hpp"
#include "core/toml_read.hpp"
#include "core/toml_write.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"

namespace velto {
namespace {

const log::Logger kLog("settings", log::Owner::Library);

constexpr std::uint64_t kLargestTomlInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

const RecordSchema<UserSettings>& settings_schema()
{
    static const auto schema = [] {
        RecordSchema<UserSettings> s("struct UserSettings");
        s.field("chart_tab", &UserSettings::chart_tab)
            .field("chart_mode", &UserSettings::chart_mode)
            .field("sort_column", &UserSettings::sort_column)
            .field("sort_ascending", &UserSettings::sort_ascending)
            .field("category_filter", &UserSettings::category_filter)
            .field("split_pct", &UserSettings::split_pct)
            .field("refresh_ms", &UserSettings::refresh_ms)
            .field("anonymous_id", &UserSettings::anonymous_id)
            .field("telemetry_prompted", &UserSettings::telemetry_prompted)
            .field("telemetry_enabled", &UserSettings::telemetry_enabled)
            .field("enable_tray", &UserSettings::enable_tray)
            .field("close_to_tray", &UserSettings::close_to_tray)
            .field("start_in_tray", &UserSettings::start_in_tray)
            .field("tray_show_text", &UserSettings::tray_show_text)
            .field("tray_display_mode", &UserSettings::tray_display_mode)
            .field("check_updates_on_startup", &UserSettings::check_updates_on_startup);
        return s;
    }();
    return schema;
}

std::string shown(const std::filesystem::path& path) { return lossy_utf8(path.string()); }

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

std::filesystem::path settings_path()
{
    std::filesystem::path dir = user_config_dir().value_or(std::filesystem::path(".") / "velto");
    return dir / "settings.toml";
}

Status read_user_settings(const Value& value, UserSettings& settings)
{
    return settings_schema().read(value, settings);
}

Result<UserSettings> parse_user_settings(std::string_view toml_text)
{
    auto document = parse_toml(toml_text);
    if (!document) return std::move(document).error();
    // Missing keys keep the defaults, a missing id a fresh one.
    UserSettings settings;
    if (Status s = read_user_settings(*document, settings); !s) return std::move(s).error();
    return settings;
}

UserSettings load_user_settings()
{
    const std::filesystem::path path = settings_path();
    auto text = platform::read_file(path);
    if (text && !is_valid_utf8(*text)) text = Error("stream did not contain valid UTF-8");
    if (!text) {
        kLog.info("Using default settings: {}", "reading " + shown(path));
        return default_user_settings();
    }
    auto settings = parse_user_settings(*text);
    if (!settings) {
        kLog.info("Using default settings: {}", "parsing " + shown(path));
        return default_user_settings();
    }
    return std::move(settings).value();
}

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
    return text;
}

Status save_user_settings(const UserSettings& settings)
{
    const std::filesystem::path path = settings_path();
    const std::filesystem::path parent = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error(ec.message()).context("creating " + shown(parent));

    auto text = settings_to_toml(settings);
    if (!text) return std::move(text).error().context("serializing settings");

    // Through a temporary file and a rename: a reader never sees half a file.
    if (Status s = platform::write_file_atomically(path, *text); !s)
        return std::move(s).context("writing " + shown(path));

    kLog.info("Settings saved to {}", shown(path));
    return {};
}

} // namespace velto
