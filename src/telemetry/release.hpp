#pragma once
// Asks the releases API for the latest published release and compares its
// version with the running one. One blocking call (about 5 seconds at most);
// it keeps no state and logs a failure with its cause at Info level.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace velto {

// Where the public releases API answers; tests pass a local address instead.
inline constexpr const char* kReleasesApiBase = "https://api.github.com";
inline constexpr const char* kLatestReleasePath = "/repos/marenost/velto/releases/latest";
inline constexpr const char* kRepositoryPage = "https://github.com/marenost/velto";
// Names another releases API base address (tests point it at a local server).
inline constexpr const char* kReleasesApiVariable = "VELTO_RELEASES_API";

// The base address both programs check against: the environment variable's
// value when it is set and not empty, else the public API.
std::string releases_api_base();

// Larger answers are refused rather than read.
inline constexpr std::size_t kReleaseBodyLimit = std::size_t{10} * 1024 * 1024;
// For the whole exchange.
inline constexpr std::chrono::milliseconds kReleaseCheckTimeout{5000};
inline constexpr std::size_t kReleaseNotesChars = 600;

// The part of the answer the check reads.
struct Release {
    std::string tag_name;
    std::string html_url;
    std::string body; // empty when the key is missing
};

struct UpdateInfo {
    std::string current;
    std::string latest;
    bool is_newer = false;
    std::string url;
    std::string notes;

    bool operator==(const UpdateInfo&) const = default;
};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// "1.6.0", "1.6" (patch 0), "1.6.0-beta.1" and "1.6.0+build.7" (suffix
// ignored), "1.2.3.4" (extra parts ignored); nothing for anything else.
std::optional<Version> parse_version(std::string_view text);

// Reads a Release from the answer's JSON text; errors carry the reader's message.
Result<Release> parse_release(std::string_view json);

// The comparison and the notes, once the release is read. Fails only with
// "could not parse versions: {current} vs {latest}".
Result<UpdateInfo> update_info_for(std::string_view current, const Release& release);

// The latest release of the product against the running version. An error's
// outermost message is one of "GitHub Releases API request failed",
// "reading GitHub response body", "parsing GitHub release JSON" and
// "could not parse versions: {} vs {}"; below it the cause (the HTTP
// client's or the JSON reader's words), which both programs show.
Result<UpdateInfo> check_latest_release(std::string_view api_base = releases_api_base(),
                                        std::chrono::milliseconds timeout = kReleaseCheckTimeout);

} // namespace velto
