// The releases API's answer: the release record, its version against ours,
// and the notes cut from its body.
#include <cstddef>
#include <cstdint>

#include "core/unicode.hpp"
#include "core/version.hpp"
#include "fuzz_check.hpp"
#include "telemetry/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velto::fuzz::as_text(data, size);
    (void)velto::parse_version(text);
    auto release = velto::parse_release(text);
    if (!release) return 0;
    auto info = velto::update_info_for(velto::kAppVersion, *release);
    // Notes are cut between characters, never inside one.
    if (info) FUZZ_CHECK(velto::is_valid_utf8(info->notes));
    return 0;
}
