/*
 * Asks the releases API for the latest release and turns the answer into UpdateInfo.
 * ask_latest_release sends one request with identifying headers, a body size limit and a timeout,
 * and maps transport failures to errors with context. It reads the body into a Release through a
 * schema and hands that to update_info_for, which compares versions with parse_version and
 * shortens the notes. check_latest_release is the public entry point and only adds Info logging of
 * failures. Apart from the schema, which is built once, nothing persists between calls.
 */
#include "telemetry/release.hpp"

#include <charconv>
#include <cstdlib>

#include "core/json_read.hpp"
#include "core/log.hpp"
#include "core/record.hpp"
#include "core/unicode.hpp"
#include "core/version.hpp"
#include "platform/http.hpp"

namespace velto {
namespace {

const log::Logger kReleaseLog("telemetry", log::Owner::Library);

const RecordSchema<Release>& release_schema()
{
    // Built on first use; C++ makes the initialization of a function-local static thread-safe.
    static const RecordSchema<Release> schema = [] {
        RecordSchema<Release> s("struct Release");
        s.field("tag_name", &Release::tag_name, true)
            .field("html_url", &Release::html_url, true)
            .field("body", &Release::body)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

std::optional<std::uint32_t> parse_version_part(std::string_view part)
{
    if (part.empty()) return std::nullopt;
    // Only ASCII digits pass, so "07" gives 7 while "" or " 7" give nothing. Values beyond 32
    // bits, such as "4294967296", fail through ec.
    for (char c : part)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// The first `limit` characters (scalar values) of valid UTF-8, or nothing
// when the text is not longer than that.
std::optional<std::string_view> cut_to_chars(std::string_view text, std::size_t limit)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) never start a character, so a cut only lands on a
        // character boundary. For example, with limit 2 and "aéb", the cut happens at 'b' and
        // returns "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == limit) return text.substr(0, i);
        ++chars;
    }
    return std::nullopt;
}

std::string release_notes(std::string_view body)
{
    const std::string_view trimmed = trim_white_space(body);
    // The ellipsis is added only when something was cut; notes of exactly 600 characters are kept
    // whole.
    if (auto cut = cut_to_chars(trimmed, kReleaseNotesChars)) return std::string(*cut) + "…";
    return std::string(trimmed);
}

} // namespace

std::optional<Version> parse_version(std::string_view text)
{
    // Everything from the first '-' or '+' is dropped, so "1.6.0-beta.1" becomes "1.6.0".
    text = text.substr(0, text.find_first_of("-+"));
    std::string_view parts[3];
    std::size_t count = 0;
    for (;;) {
        const auto dot = text.find('.');
        if (count < 3) parts[count] = text.substr(0, dot);
        ++count;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // A single number such as "2" is refused. A trailing dot such as "1." leaves an empty minor
    // part, which fails below.
    if (count < 2) return std::nullopt;
    const auto major = parse_version_part(parts[0]);
    const auto minor = parse_version_part(parts[1]);
    const auto patch = count >= 3 ? parse_version_part(parts[2]) : std::optional<std::uint32_t>(0);
    if (!major || !minor || !patch) return std::nullopt;
    return Version{*major, *minor, *patch};
}

Result<Release> parse_release(std::string_view json)
{
    auto value = parse_json(json);
    if (!value) return std::move(value).error();
    Release release;
    if (Status s = release_schema().read(*value, release); !s) return std::move(s).error();
    return release;
}

Result<UpdateInfo> update_info_for(std::string_view current, const Release& release)
{
    UpdateInfo info;
    info.current = std::string(current);
    // Every leading 'v' is removed, so "v1.6.0" becomes "1.6.0". A tag made only of 'v's gives an
    // empty latest, which then fails to parse.
    const auto first_kept = release.tag_name.find_first_not_of('v');
    info.latest = first_kept == std::string::npos ? std::string() : release.tag_name.substr(first_kept);
    const auto latest_version = parse_version(info.latest);
    const auto current_version = parse_version(info.current);
    if (!latest_version || !current_version)
        return Error("could not parse versions: " + info.current + " vs " + info.latest);
    // Fields are compared in order (major, then minor, then patch), so 1.10.0 is newer than 1.9.5.
    info.is_newer = *latest_version > *current_version;
    info.url = release.html_url;
    info.notes = release_notes(release.body);
    return info;
}

std::string releases_api_base()
{
    const char* configured = std::getenv(kReleasesApiVariable);
    // An empty variable falls back to the public API just as an unset one does.
    return configured != nullptr && *configured != '\0' ? configured : kReleasesApiBase;
}

namespace {

Result<UpdateInfo> ask_latest_release(std::string_view api_base, std::chrono::milliseconds timeout)
{
    // The same version text goes into the User-Agent header and into the comparison.
    const std::string current = kAppVersion;

    platform::http::Request request;
    request.url = std::string(api_base) + kLatestReleasePath;
    request.headers = {
        "User-Agent: velto/" + current + " (+" + kRepositoryPage + ")",
        "Accept: application/vnd.github+json",
    };
    request.timeout = timeout;
    request.body_limit = kReleaseBodyLimit;
    platform::http::Response response = platform::http::perform(request);
    // Every outcome either returns or breaks, so only Ok reaches the parsing below.
    switch (response.outcome) {
    case platform::http::Response::Outcome::RequestFailed:
        return Error(response.error).context("GitHub Releases API request failed");
    case platform::http::Response::Outcome::BodyFailed:
        return Error(response.error).context("reading GitHub response body");
    case platform::http::Response::Outcome::Ok: break;
    }

    auto release = parse_release(lossy_utf8(response.body));
    if (!release) return std::move(release).error().context("parsing GitHub release JSON");
    return update_info_for(current, *release);
}

} // namespace

Result<UpdateInfo> check_latest_release(std::string_view api_base, std::chrono::milliseconds timeout)
{
    auto info = ask_latest_release(api_base, timeout);
    // The full cause chain is logged, and the error is still returned for the caller to show.
    if (!info) kReleaseLog.info("The release check failed: {}", info.error().full());
    return info;
}

} // namespace velto
