/*
 * Drives velto-gui.exe from outside for the shell tests. tray_area and icon_window find wine's
 * notification-area window and the program's hidden icon window, and click_tray_icon posts mouse
 * messages to the area. UserFolders points the program's roaming and local folders at a temporary
 * root for as long as it lives. ShellRun::start launches the program and polls for its main
 * window; choose_from_menu and quit need a started run, since both read program->pid().
 */
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <system_error>

#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto::test::windesk {

HWND tray_area()
{
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t title[64] = {};
            ::GetWindowTextW(window, title, static_cast<int>(std::size(title)));
            // Hidden windows and those titled otherwise keep the enumeration going.
            if (std::wstring(title) != L"Wine System Tray" || !::IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            // Returning FALSE stops EnumWindows at the first match.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND icon_window(DWORD pid)
{
    for (HWND window = ::FindWindowExW(nullptr, nullptr, L"VeltoNotificationIcon", nullptr); window != nullptr;
         window = ::FindWindowExW(nullptr, window, L"VeltoNotificationIcon", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // Other processes may own windows of this class too; only the one owned by pid is
        // returned.
        if (owner == pid) return window;
    }
    return nullptr;
}

void click_tray_icon(HWND area, UINT down, UINT up)
{
    HWND icon = ::GetWindow(area, GW_CHILD);
    // With no child window the area itself takes the click; (8, 8) is in the target's client
    // coordinates.
    HWND target = icon != nullptr ? icon : area;
    const LPARAM at = MAKELPARAM(8, 8);
    ::PostMessageW(target, down, 0, at);
    ::PostMessageW(target, up, 0, at);
}

UserFolders::UserFolders() : root(make_temp_folder("velto-user"))
{
    set_environment("VELTO_ROAMING_APP_DATA_DIR", (root / "roaming").string());
    set_environment("VELTO_LOCAL_APP_DATA_DIR", (root / "local").string());
}

UserFolders::~UserFolders()
{
    set_environment("VELTO_ROAMING_APP_DATA_DIR", std::nullopt);
    set_environment("VELTO_LOCAL_APP_DATA_DIR", std::nullopt);
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

HWND ShellRun::start()
{
    // Cleared first, so a timed-out wait returns nullptr rather than an earlier run's window.
    window = nullptr;
    program = std::make_unique<Launched>(folder.program());
    wait_until([&] {
        const auto found = windows_of(program->pid(), kWindowClass);
        window = found.empty() ? nullptr : found.front();
        return window != nullptr;
    });
    return window;
}

RECT ShellRun::rect() const
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

bool ShellRun::choose_from_menu(HWND area, std::initializer_list<WPARAM> keys)
{
    click_tray_icon(area, WM_RBUTTONDOWN, WM_RBUTTONUP);
    HWND menu = nullptr;
    if (!wait_until([&] {
            // "#32768" is the class of a popup menu; only a menu owned by this program counts.
            const auto found = windows_of(program->pid(), L"#32768");
            menu = found.empty() ? nullptr : found.front();
            return menu != nullptr;
        }))
        return false;
    for (const WPARAM key : keys) ::PostMessageW(menu, WM_KEYDOWN, key, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return true;
}

void ShellRun::quit()
{
    HWND area = nullptr;
    // A failed ASSERT returns from quit at once, so the exit code is then never checked.
    ASSERT_TRUE(wait_until([&] { return (area = tray_area()) != nullptr; })) << "no icon";
    // Up lands on the menu's last item, "Quit Velto".
    ASSERT_TRUE(choose_from_menu(area, {VK_UP})) << "no menu";
    EXPECT_EQ(program->wait_exit(), 0u);
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";
}

} // namespace velto::test::windesk
