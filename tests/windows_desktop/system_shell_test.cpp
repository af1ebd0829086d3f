// What the program hands to the system's shell, under wine, where the
// handler for web addresses is the run's stand-in browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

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

// A machine as its associations answer: the browser the user chose for web
// addresses is not the old handler that the class named "http" still holds.
struct Associations {
    std::optional<std::wstring> chosen_command;
    std::optional<std::wstring> chosen_program_id;
    std::optional<std::wstring> page_command; // for ".html" files
};

gui::win32::AssociationQuery answers_of(const Associations& machine)
{
    return [machine](ASSOCF flags, ASSOCSTR what, const std::wstring& name) -> std::optional<std::wstring> {
        const bool scheme = (flags & ASSOCF_IS_PROTOCOL) != 0;
        if (name == L"http" && !scheme) {
            // Read as a class: the machine's old handler, whatever the user chose.
            if (what == ASSOCSTR_COMMAND) return L"\"C:\\Old\\browser.exe\" -nohome %1";
            if (what == ASSOCSTR_PROGID) return L"http";
        }
        if (name == L"http" && scheme) {
            if (what == ASSOCSTR_COMMAND) return machine.chosen_command;
            if (what == ASSOCSTR_PROGID) return machine.chosen_program_id;
        }
        // A file name's extension asked as a scheme has no answer.
        if (name == L".html" && !scheme && what == ASSOCSTR_COMMAND) return machine.page_command;
        return std::nullopt;
    };
}

TEST(SystemShell, TheManualGoesToTheBrowserTheUserChoseWithItsAnchor)
{
    const std::wstring address = L"file:///C:/Velto/manual.html#plugins";
    const struct {
        const char* what;
        Associations machine;
        std::wstring command_line; // empty: started by its program id
        std::wstring program_id;
    } cases[] = {
        {"a chosen browser with its command",
         {L"\"C:\\Chosen\\browser.exe\" --single-argument %1", L"ChosenHTML", L"C:\\Pages\\viewer.exe"},
         L"\"C:\\Chosen\\browser.exe\" --single-argument " + address,
         {}},
        {"a command that quotes its argument and takes more",
         {L"\"C:\\Chosen\\browser.exe\" --url \"%L\" %*", std::nullopt, std::nullopt},
         L"\"C:\\Chosen\\browser.exe\" --url \"" + address + L"\" ",
         {}},
        {"a packaged browser, which registers no command",
         {std::nullopt, L"AppXchosen", L"C:\\Pages\\viewer.exe"},
         {},
         L"AppXchosen"},
        {"no browser for web addresses, a program for web pages",
         {std::nullopt, std::nullopt, L"C:\\Pages\\viewer.exe"},
         L"C:\\Pages\\viewer.exe \"" + address + L"\"",
         {}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        const auto launch = gui::win32::browser_launch(answers_of(one.machine), address);
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->command_line, one.command_line);
        EXPECT_EQ(launch->program_id, one.program_id);
    }
    EXPECT_FALSE(gui::win32::browser_launch(answers_of({}), address)) << "a browser out of nothing";
}

TEST(SystemShell, TheDownloadsFolderIsTheUsersKnownFolder)
{
    const auto folder = gui::win32::downloads_folder();
    EXPECT_TRUE(folder.is_absolute()) << folder.string();
    EXPECT_EQ(folder.filename(), "Downloads");
}

} // namespace
} // namespace velto::test::windesk
