/*
 * Names the Windows release for an optional reported version. Absent versions are plain "Windows".
 * 6.x is named by its minor version alone, and 10.0 by its build number through a table per
 * product kind. Domain controllers are named as servers.
 */
#include "platform/os_version.hpp"

#include <array>

namespace velto::platform {
namespace {

struct NamedBuild {
    std::uint32_t first_build;
    const char* name;
};

// The releases that report 10.0, newest first: each from its first build on.
constexpr std::array kWorkstationTen{NamedBuild{22000, "Windows 11"}, NamedBuild{0, "Windows 10"}};
// Like kWorkstationTen, newest first with a 0 entry last, so every build matches some entry.
constexpr std::array kServerTen{NamedBuild{26100, "Windows Server 2025"}, NamedBuild{20348, "Windows Server 2022"},
                                NamedBuild{17763, "Windows Server 2019"}, NamedBuild{14393, "Windows Server 2016"},
                                NamedBuild{0, "Windows Server"}};

template <std::size_t N>
const char* by_build(const std::array<NamedBuild, N>& releases, std::uint32_t build)
{
    // The first entry whose first build the build reaches wins, so the tables must stay in
    // descending order: server build 20349 passes 26100 and stops at 20348, "Windows Server 2022".
    for (const NamedBuild& release : releases)
        if (build >= release.first_build) return release.name;
    return "Windows";
}

// 6.x: the minor version alone names the release.
const char* six_name(std::uint32_t minor, bool server)
{
    switch (minor) {
    case 0: return server ? "Windows Server 2008" : "Windows Vista";
    case 1: return server ? "Windows Server 2008 R2" : "Windows 7";
    case 2: return server ? "Windows Server 2012" : "Windows 8";
    case 3: return server ? "Windows Server 2012 R2" : "Windows 8.1";
    default: return server ? "Windows Server" : "Windows";
    }
}

} // namespace

std::string windows_version_name(const std::optional<WindowsVersion>& version)
{
    if (!version) return "Windows";
    const bool server =
        version->product_type == WindowsVersion::kServer || version->product_type == WindowsVersion::kDomainController;
    if (version->major == 6) return six_name(version->minor, server);
    if (version->major == 10 && version->minor == 0)
        return server ? by_build(kServerTen, version->build) : by_build(kWorkstationTen, version->build);
    // Any other major version, or 10 with a nonzero minor, gets only the generic name.
    return server ? "Windows Server" : "Windows";
}

} // namespace velto::platform
