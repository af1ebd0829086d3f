#include <gtest/gtest.h>

#include "platform/os_version.hpp"

namespace velto::platform {
namespace {

// Only the build number decides: Windows 11 still reports major version 10,
// and any older major version counts as Windows 10.
TEST(WindowsVersionName, BuildNumberDecidesBetweenTenAndEleven)
{
    struct Case {
        std::optional<WindowsVersion> version;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "Windows"},
        {WindowsVersion{10, 0, 19045}, "Windows 10"},
        {WindowsVersion{10, 0, 21999}, "Windows 10"},
        {WindowsVersion{10, 0, 22000}, "Windows 11"},
        {WindowsVersion{10, 0, 26100}, "Windows 11"},
        {WindowsVersion{6, 1, 7601}, "Windows 10"},
        {WindowsVersion{6, 3, 9600}, "Windows 10"},
        {WindowsVersion{11, 0, 100}, "Windows 10"},
        {WindowsVersion{0, 0, 0}, "Windows 10"},
        {WindowsVersion{5, 1, 4294967295u}, "Windows 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? std::to_string(c.version->major) + "." + std::to_string(c.version->minor) + "." +
                                     std::to_string(c.version->build)
                               : std::string("query failed"));
        EXPECT_EQ(windows_version_name(c.version), c.expected);
    }
}

} // namespace
} // namespace velto::platform
