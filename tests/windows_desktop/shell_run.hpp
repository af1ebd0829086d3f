#pragma once
// Runs of velto-gui.exe beside the web view's stand-in, with user folders of
// their own, and what the tests do to it as a user would: the window, the
// icon in wine's notification area ("Wine System Tray") and its menu.

#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <memory>

#include "desktop_session.hpp"

namespace velto::test::windesk {

inline constexpr const wchar_t* kWindowClass = L"VeltoMainWindow";

// The notification area's window, while it shows any icon.
HWND tray_area();

// The hidden window of a process that owns its notification-area icon.
HWND icon_window(DWORD pid);

// A click on the first icon of the notification area, as the mouse makes it:
// each icon there is a window of its own.
void click_tray_icon(HWND area, UINT down, UINT up);

// The program's own folders for the run: roaming (settings, window state)
// and local (the web view's profile).
struct UserFolders {
    UserFolders();
    ~UserFolders();
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    std::filesystem::path state_file() const { return root / "roaming" / "app.velto.desktop" / ".window-state.json"; }
    std::filesystem::path root;
};

struct ShellRun {
    ShellRun() : folder(Loader::standin) {}

    // Starts the program; its window, or none when it did not show one.
    HWND start();
    RECT rect() const;
    // The menu the right click opened, answered with these keys and Enter:
    // "Show window" is the first (Down), "Quit Velto" the last (Up).
    bool choose_from_menu(HWND area, std::initializer_list<WPARAM> keys);
    // Quits through the icon's menu, as a user does, and checks that the
    // program ended with 0 and took its icon away.
    void quit();

    UserFolders user;
    ProgramFolder folder;
    std::unique_ptr<Launched> program;
    HWND window = nullptr;
};

} // namespace velto::test::windesk
