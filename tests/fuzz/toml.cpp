// The TOML reader with the three records read from it: velto.toml,
// settings.toml and plugins.toml. Any text reads or fails cleanly, never
// deeper than the reader's limit allows; settings and registry entries that
// read are written back by their writers and read back equal.
#include <cstddef>
#include <cstdint>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "core/toml_read.hpp"
#include "fuzz_check.hpp"
#include "settings_read_back.hpp"
#include "platform/files.hpp"
#include "plugin/registry_text.hpp"

namespace {

using velto::Value;

std::size_t depth(const Value& v)
{
    std::size_t deepest = 0;
    if (v.kind() == Value::Kind::Array)
        for (const Value& element : v.as_array()) deepest = std::max(deepest, depth(element));
    if (v.kind() == Value::Kind::Object)
        for (const auto& member : v.as_object()) deepest = std::max(deepest, depth(member.second));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velto::fuzz::as_text(data, size);
    auto document = velto::parse_toml(text);
    if (!document) return 0;
    // Each level the limit counts is at most two in the tree (an array of
    // tables and its element), plus the document itself.
    FUZZ_CHECK(depth(*document) <= 2 * velto::kTomlDepthLimit + 2);

    (void)velto::parse_config(text);

    // Whatever the text, what the settings reading kept is written and read
    // back whole and equal.
    const auto settings = velto::read_user_settings_text(text);
    if (auto written = velto::settings_to_toml(settings.settings)) {
        const auto again = velto::read_user_settings_text(*written);
        FUZZ_CHECK(velto::fuzz::reads_back_as_written(again, settings.settings));
    } else {
        // Only a record whose text outgrows the file's limit is refused; an
        // escape is at most six bytes for one.
        FUZZ_CHECK(6 * text.size() > velto::platform::kMaxWholeFileSize);
    }

    if (auto entries = velto::parse_plugins_toml(text)) {
        auto written = velto::render_plugins_toml(*entries);
        FUZZ_CHECK(written.ok()); // TOML text is UTF-8, so every string that read is
        auto again = velto::parse_plugins_toml(*written);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(*again == *entries);
    }
    return 0;
}
