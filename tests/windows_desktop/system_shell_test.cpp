// What the program hands to the system's shell, under wine, where the
// handler for web addresses is the run's stand-in browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "win32/system_shell.hpp"

namespace velto::test::windesk {
namespace {

TEST(SystemShell, AddressesGoToTheSystemsHandler)
{
    const auto opened = browser_log();
    ASSERT_FALSE(opened.empty()) << "VELTO_TEST_BROWSER_LOG is not set";
    const std::size_t before = read_text(opened).size();
    ASSERT_TRUE(gui::win32::open_uri("https://example.com/velto?x=1"));
    EXPECT_TRUE(wait_until([&] {
        return read_text(opened).find("https://example.com/velto?x=1", before) != std::string::npos;
    })) << read_text(opened);
}

TEST(SystemShell, AFileThatIsNotThereIsNamedInTheError)
{
    const auto folder = make_temp_folder("velto-shell");
    const auto missing = folder / "manual.html";
    const Status opened = gui::win32::open_file(missing, "plugins");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find(missing.string()), std::string::npos) << opened.error().message();
    std::filesystem::remove_all(folder);
}

TEST(SystemShell, ALocalPageGoesToTheBrowserAtItsAnchor)
{
    const auto opened = browser_log();
    ASSERT_FALSE(opened.empty()) << "VELTO_TEST_BROWSER_LOG is not set";
    const auto folder = make_temp_folder("velto-shell");
    const auto manual = folder / "manual.html";
    std::ofstream(manual) << "<h2 id=\"plugins\">Plugins</h2>";
    for (const std::string fragment : {"plugins", ""}) {
        SCOPED_TRACE(fragment);
        const std::size_t before = read_text(opened).size();
        const Status done = gui::win32::open_file(manual, fragment);
        ASSERT_TRUE(done) << done.error().message();
        const std::string tail = fragment.empty() ? "manual.html\n" : "manual.html#" + fragment + "\n";
        EXPECT_TRUE(wait_until([&] { return read_text(opened).find(tail, before) != std::string::npos; }))
            << read_text(opened).substr(before);
    }
    std::filesystem::remove_all(folder);
}

TEST(SystemShell, TheDownloadsFolderIsTheUsersKnownFolder)
{
    const auto folder = gui::win32::downloads_folder();
    EXPECT_TRUE(folder.is_absolute()) << folder.string();
    EXPECT_EQ(folder.filename(), "Downloads");
}

} // namespace
} // namespace velto::test::windesk
