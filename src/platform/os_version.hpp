#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velto::platform {

// A short human name of the running operating system and its version, e.g.
// "Debian GNU/Linux 12 (bookworm)". Never empty.
std::string os_version_text();

// The version numbers the Windows version query reports.
struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// What os_version_text answers on Windows: "Windows" when the query failed,
// else the build number alone decides ("Windows 11" from build 22000 on,
// which still reports major version 10).
inline std::string windows_version_name(const std::optional<WindowsVersion>& version)
{
    if (!version) return "Windows";
    return version->build < 22000 ? "Windows 10" : "Windows 11";
}

} // namespace velto::platform
