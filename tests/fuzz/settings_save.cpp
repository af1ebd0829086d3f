// The text a save writes over settings.toml. The first two bytes choose the
// keys the save writes, the third which of them take other values than the
// defaults; the rest is the file's text. The result reads back, each key
// with the value the save meant (the record's for the keys it writes and for
// those the file does not hold, the file's for the others); a key that stood
// on lines that could not be read keeps them unless the save writes it, and
// then the save says the file is to be kept. A save that writes nothing over
// a file read whole leaves it byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.hpp"
#include "core/toml_read.hpp"
#include "fuzz_check.hpp"
#include "platform/files.hpp"

namespace {

velto::UserSettings record_from(std::uint8_t pick)
{
    velto::UserSettings s;
    s.anonymous_id = "0d5b2f8e-3c1a-4b7e-9f20-6a1d2c3b4e5f";
    if (pick & 1) s.chart_tab = "gpu";
    if (pick & 2) s.sort_column = "pid";
    if (pick & 4) s.split_pct = 77;
    if (pick & 8) s.telemetry_enabled = true;
    if (pick & 16) s.tray_display_mode = "quote\" and \\ and \t and caf\u00e9";
    if (pick & 32) s.refresh_ms = 9223372036854775807ull;
    if (pick & 64) s.chart_mode = "not a choice";
    return s;
}

// Line `number` (from 1) of a text, without its line end; after a
// byte-order mark on the first.
std::string_view line_of(std::string_view text, std::size_t number)
{
    text = velto::toml_document(text);
    for (std::size_t l = 1; l < number; ++l) {
        const std::size_t feed = text.find('\n');
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    velto::SettingsKeys write(static_cast<unsigned long long>(data[0] | (data[1] << 8)) &
                              velto::kAllSettingsKeys.to_ullong());
    const velto::UserSettings settings = record_from(data[2]);
    const std::string_view current = velto::fuzz::as_text(data + 3, size - 3);

    const velto::SettingsReading reading = velto::read_user_settings_text(current);
    auto merged = velto::merge_settings_text(current, reading, settings, write);
    if (!merged) {
        // Only the file's own values can make the text too large.
        FUZZ_CHECK(6 * current.size() > velto::platform::kMaxWholeFileSize);
        return 0;
    }
    FUZZ_CHECK(merged->text.size() <= velto::platform::kMaxWholeFileSize);

    velto::UserSettings meant = settings;
    velto::copy_settings_keys(reading.settings, meant, reading.read & ~write);
    const auto expected = velto::read_user_settings_text(*velto::settings_to_toml(meant)).settings;
    const auto again = velto::read_user_settings_text(merged->text);
    // Keys that stood on lines the reading could not take, and that the save
    // does not write, keep those lines: nothing is asked of how they read.
    const velto::SettingsKeys unread = velto::unread_settings_keys(reading);
    const velto::SettingsKeys kept_unread = unread & ~write;
    const velto::SettingsKeys checked = velto::kAllSettingsKeys & ~kept_unread;
    FUZZ_CHECK((again.read & checked) == checked);
    FUZZ_CHECK((velto::changed_settings_keys(again.settings, expected) & checked).none());
    // A save that writes over an unread line, or gives way to the record's
    // own text over a file that held anything, says so: the file is kept.
    if ((unread & write).any()) FUZZ_CHECK(merged->drops_unread);
    // What it says it wrote over is what it wrote over: the unread lines of
    // the keys it writes, or all of them when the record's own text replaced the file.
    FUZZ_CHECK(merged->replaced_unread == (merged->whole ? unread : unread & write));
    if (!merged->drops_unread) {
        for (std::size_t i = 0; i < velto::kUserSettingsKeyCount; ++i) {
            if (!kept_unread.test(i)) continue;
            for (const velto::SettingsKeyLines& place : reading.places[i])
                FUZZ_CHECK(merged->text.find(line_of(current, place.first)) != std::string::npos);
        }
    }

    // Keys found below a table header are moved back to the top.
    if (write.none() && (reading.read | unread).all() && reading.placed && !reading.unreadable &&
        reading.below_table.none())
        FUZZ_CHECK(merged->text == current);
    return 0;
}
