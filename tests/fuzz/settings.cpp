// settings.toml read key by key: whatever the text, the reading keeps to
// itself (every fault short, every place inside the text, nothing read from
// a text that could not be read), and what it kept is written and read back
// whole and equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "config/settings.hpp"
#include "fuzz_check.hpp"
#include "settings_read_back.hpp"
#include "platform/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velto::fuzz::as_text(data, size);
    const velto::SettingsReading reading = velto::read_user_settings_text(text);

    if (reading.unreadable) FUZZ_CHECK(reading.read.none());
    // A value of megabytes is never repeated in a notice.
    for (const std::string& fault : reading.faults) FUZZ_CHECK(fault.size() <= 512);
    // Only the first few are named, and none is counted unless they are.
    FUZZ_CHECK(reading.faults.size() <= velto::kNamedSettingsFaults);
    if (reading.more_faults > 0) FUZZ_CHECK(reading.faults.size() == velto::kNamedSettingsFaults);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (std::size_t i = 0; i < velto::kUserSettingsKeyCount; ++i) {
        for (const velto::SettingsKeyLines& place : reading.places[i])
            FUZZ_CHECK(place.first >= 1 && place.first <= place.last && place.last <= lines);
        // What was read stands somewhere, unless a key of ours is a table.
        if (reading.read.test(i) && reading.placed) FUZZ_CHECK(!reading.places[i].empty());
    }
    if (reading.first_table_line) FUZZ_CHECK(*reading.first_table_line >= 1 && *reading.first_table_line <= lines);

    if (auto written = velto::settings_to_toml(reading.settings)) {
        const auto again = velto::read_user_settings_text(*written);
        FUZZ_CHECK(velto::fuzz::reads_back_as_written(again, reading.settings));
    } else {
        FUZZ_CHECK(6 * text.size() > velto::platform::kMaxWholeFileSize);
    }
    return 0;
}
