#include <gtest/gtest.h>

#include "platform/os_version.hpp"

namespace velto::platform {
namespace {

// The version and the product type name the release: 6.x by its minor
// version, 10.0 by its build number (Windows 11 and the servers from 2016 on
// still report 10.0); a server or domain controller is named as a server.
TEST(WindowsVersionName, VersionAndProductTypeNameTheRelease)
{
    constexpr std::uint8_t kDesk = WindowsVersion::kWorkstation;
    constexpr std::uint8_t kServer = WindowsVersion::kServer;
    constexpr std::uint8_t kController = WindowsVersion::kDomainController;
    struct Case {
        std::optional<WindowsVersion> version;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "Windows"},
        {WindowsVersion{6, 0, 6002, kDesk}, "Windows Vista"},
        {WindowsVersion{6, 1, 7601, kDesk}, "Windows 7"},
        {WindowsVersion{6, 2, 9200, kDesk}, "Windows 8"},
        {WindowsVersion{6, 3, 9600, kDesk}, "Windows 8.1"},
        {WindowsVersion{10, 0, 10240, kDesk}, "Windows 10"},
        {WindowsVersion{10, 0, 19045, kDesk}, "Windows 10"},
        {WindowsVersion{10, 0, 21999, kDesk}, "Windows 10"},
        {WindowsVersion{10, 0, 22000, kDesk}, "Windows 11"},
        {WindowsVersion{10, 0, 26100, kDesk}, "Windows 11"},
        {WindowsVersion{6, 0, 6003, kServer}, "Windows Server 2008"},
        {WindowsVersion{6, 1, 7601, kServer}, "Windows Server 2008 R2"},
        {WindowsVersion{6, 1, 7601, kController}, "Windows Server 2008 R2"},
        {WindowsVersion{6, 2, 9200, kServer}, "Windows Server 2012"},
        {WindowsVersion{6, 3, 9600, kServer}, "Windows Server 2012 R2"},
        {WindowsVersion{10, 0, 14393, kServer}, "Windows Server 2016"},
        {WindowsVersion{10, 0, 17763, kController}, "Windows Server 2019"},
        {WindowsVersion{10, 0, 20348, kServer}, "Windows Server 2022"},
        {WindowsVersion{10, 0, 26100, kServer}, "Windows Server 2025"},
        {WindowsVersion{10, 0, 10586, kServer}, "Windows Server"},
        // Versions this program does not know get no release name of the wrong one.
        {WindowsVersion{5, 1, 2600, kDesk}, "Windows"},
        {WindowsVersion{6, 4, 9841, kDesk}, "Windows"},
        {WindowsVersion{11, 0, 100, kDesk}, "Windows"},
        {WindowsVersion{11, 0, 100, kServer}, "Windows Server"},
        {WindowsVersion{0, 0, 0, kDesk}, "Windows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version
                         ? std::to_string(c.version->major) + "." + std::to_string(c.version->minor) + "." +
                               std::to_string(c.version->build) + " type " + std::to_string(c.version->product_type)
                         : std::string("query failed"));
        EXPECT_EQ(windows_version_name(c.version), c.expected);
    }
}

} // namespace
} // namespace velto::platform
