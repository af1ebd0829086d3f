#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velto::platform {

// A short human name of the running operating system and its version, e.g.
// "Debian GNU/Linux 12 (bookworm)". Never empty.
std::string os_version_text();

// The version numbers and product type the Windows version query reports.
struct WindowsVersion {
    // The product type's values: a workstation, or one of the two server kinds.
    static constexpr std::uint8_t kWorkstation = 1;
    static constexpr std::uint8_t kDomainController = 2;
    static constexpr std::uint8_t kServer = 3;

    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint8_t product_type = kWorkstation;
};

// What os_version_text answers on Windows: "Windows" when the query failed
// or the version is none this program knows, else the release's name
// ("Windows 7", "Windows 11", "Windows Server 2008 R2"). Windows 11 and the
// servers from 2016 on all report 10.0: the build number tells them apart.
std::string windows_version_name(const std::optional<WindowsVersion>& version);

} // namespace velto::platform
