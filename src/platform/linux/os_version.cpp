/*
 * Builds a one-line description of the operating system. It uses the PRETTY_NAME value of the
 * first os-release file that can be read; failing that, the kernel release from uname prefixed
 * with "Linux"; failing that, "Linux" alone. os_release_value scans the text line by line and
 * reads each value with shell-like quoting through unquote. os_version_text only gathers the
 * inputs, and os_version_from does the choosing.
 */
#include "platform/os_version.hpp"

#include <sys/utsname.h>

#include "core/unicode.hpp"
#include "platform/files.hpp"
#include "platform/linux/os_release.hpp"

namespace velto::platform {
namespace {

// One value: a run of unquoted, "double-quoted" and 'single-quoted' pieces,
// as a POSIX shell would read it. Nothing on an unterminated quote.
std::optional<std::string> unquote(std::string_view raw)
{
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        // Single quotes take everything literally up to the next one; for example a'b c'd gives
        // "ab cd".
        if (c == '\'') {
            const auto end = raw.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            out.append(raw.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= raw.size()) return std::nullopt;
                const char d = raw[i];
                if (d == '"') break;
                if (d == '\\' && i + 1 < raw.size() &&
                    std::string_view("$\"\\`").find(raw[i + 1]) != std::string_view::npos) {
                    out += raw[i + 1];
                    i += 2;
                } else {
                    out += d;
                    ++i;
                }
            }
            ++i;
        } else if (c == '\\' && i + 1 < raw.size()) {
            out += raw[i + 1];
            i += 2;
        } else if (c == ' ' || c == '\t') {
            break; // an unquoted blank ends the value; a comment may follow
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> read_os_release()
{
    // The file's documented places, the administrator's first.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (auto text = read_file(path)) return std::move(*text);
    return std::nullopt;
}

std::optional<std::string> kernel_release()
{
    struct utsname names {};
    if (uname(&names) != 0) return std::nullopt;
    return std::string(names.release);
}

} // namespace

std::optional<std::string> os_release_value(std::string_view text, std::string_view key)
{
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, newline));
        // The last line needs no line feed.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        // The key must equal everything before the first =, so a blank before = makes the line
        // miss.
        if (equals == std::string_view::npos || line.substr(0, equals) != key) continue;
        // A value with an unterminated quote is ignored and leaves any earlier match standing.
        if (auto value = unquote(line.substr(equals + 1))) found = std::move(value);
    }
    return found;
}

std::string os_version_from(const std::optional<std::string>& os_release_text,
                            const std::optional<std::string>& kernel_release)
{
    if (os_release_text) {
        if (auto pretty = os_release_value(*os_release_text, "PRETTY_NAME")) {
            // A name that is empty after trimming falls through to the kernel release.
            std::string name(trim_white_space(lossy_utf8(*pretty)));
            if (!name.empty()) return name;
        }
    }
    if (kernel_release && !kernel_release->empty()) return "Linux " + lossy_utf8(*kernel_release);
    return "Linux";
}

std::string os_version_text() { return os_version_from(read_os_release(), kernel_release()); }

} // namespace velto::platform
