// velto-gui.exe where the web view cannot run, as under wine, which has no
// web view runtime: the program says what is missing in a message box and
// ends with its status; it never ends silently.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto::test::windesk {
namespace {

constexpr DWORD kWebViewUnavailableStatus = 3;
constexpr const char* kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

TEST(RuntimeNotice, WithoutTheRuntimeTheUserIsToldWhatIsMissingAndTheProgramEndsWithItsStatus)
{
    ProgramFolder folder(Loader::sdk);
    const auto errors = folder.path() / "stderr.txt";
    Launched program(folder.program(), errors);
    const auto box = wait_for_message_box(program.pid());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->title, "Velto");
    EXPECT_NE(box->text.find("the Microsoft Edge WebView2 Runtime is not installed on this computer"),
              std::string::npos)
        << box->text;
    // The terminal program needs no runtime: the user is pointed to it, as the setup does.
    EXPECT_NE(box->text.find("The terminal program works without it: Velto (terminal) in the Start menu"),
              std::string::npos)
        << box->text;
    EXPECT_NE(box->text.find(kDownloadPage), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("Open the download page now?"), std::string::npos) << box->text;
    EXPECT_TRUE(has_button(box->window, IDYES));
    ASSERT_TRUE(has_button(box->window, IDNO));
    // The box holds the program until it is answered.
    EXPECT_FALSE(program.wait_exit(std::chrono::milliseconds(0)));

    press_button(box->window, IDNO);
    EXPECT_EQ(program.wait_exit(), kWebViewUnavailableStatus);
    // The same words, on one line, for whoever reads standard error.
    const std::string logged = read_text(errors);
    EXPECT_NE(logged.find("is not installed on this computer. The terminal program works without it: Velto (terminal) "
                          "in the Start menu, or velto-tui.exe beside velto-gui.exe. The runtime can be had from its "
                          "download page: https://"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
}

TEST(RuntimeNotice, AcceptingOpensTheDownloadPageWithTheSystemsHandler)
{
    const auto opened = browser_log();
    ASSERT_FALSE(opened.empty()) << "VELTO_TEST_BROWSER_LOG is not set";
    const std::size_t before = read_text(opened).size();
    ProgramFolder folder(Loader::sdk);
    Launched program(folder.program());
    const auto box = wait_for_message_box(program.pid());
    ASSERT_TRUE(box) << "no message box";

    press_button(box->window, IDYES);
    EXPECT_EQ(program.wait_exit(), kWebViewUnavailableStatus);
    EXPECT_TRUE(wait_until([&] { return read_text(opened).find(kDownloadPage, before) != std::string::npos; }))
        << read_text(opened);
}

TEST(RuntimeNotice, AMissingLoaderIsNamedAndNoDownloadIsOffered)
{
    ProgramFolder folder(Loader::none);
    Launched program(folder.program());
    const auto box = wait_for_message_box(program.pid());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_NE(box->text.find("the web view's loader could not be loaded"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("WebView2Loader.dll"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("Install Velto again"), std::string::npos) << box->text;
    EXPECT_EQ(box->text.find("download page"), std::string::npos) << box->text;
    EXPECT_FALSE(has_button(box->window, IDYES));
    ASSERT_TRUE(has_button(box->window, IDOK));

    press_button(box->window, IDOK);
    EXPECT_EQ(program.wait_exit(), kWebViewUnavailableStatus);
}

} // namespace
} // namespace velto::test::windesk
