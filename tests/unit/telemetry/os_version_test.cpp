#include <gtest/gtest.h>

#include "platform/linux/os_release.hpp"
#include "platform/os_version.hpp"
#include "telemetry/client.hpp"

namespace velto::platform {
namespace {

TEST(OsVersionText, PrettyNameFromOsReleaseElseTheKernelRelease)
{
    const std::optional<std::string> kernel = "6.1.0-18-amd64";
    struct Case {
        std::optional<std::string> os_release;
        std::optional<std::string> kernel;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", kernel,
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n", kernel, "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Arch\n", kernel, "Arch"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\x\"\n", kernel, "Say \"hi\" $HOME \\ \\x"},
        {"# PRETTY_NAME=\"commented\"\n  PRETTY_NAME=\"Indented\"  \r\n", kernel, "Indented"},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", kernel, "Second"},
        {"PRETTY_NAME=\"Ubuntu\"' 22.04'\n", kernel, "Ubuntu 22.04"},
        {"PRETTY_NAME_EXTRA=\"no\"\nNAME=\"Only name\"\n", kernel, "Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"\"\n", kernel, "Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"  \"\n", kernel, "Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"unterminated\n", kernel, "Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"Bad \xff byte\"\n", kernel, "Bad \xEF\xBF\xBD byte"},
        {std::nullopt, kernel, "Linux 6.1.0-18-amd64"},
        {std::nullopt, std::nullopt, "Linux"},
        {"", std::string(), "Linux"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os_version_from(c.os_release, c.kernel), c.expected) << c.os_release.value_or("<no file>");
}

TEST(OsVersionText, AnswersForThisMachine)
{
    const std::string text = velto::os_version_text();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, os_version_text());
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

} // namespace
} // namespace velto::platform
