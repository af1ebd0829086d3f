// The notification-area icon and the single-instance window inside this test
// program, against wine's real notification area, with what wine cannot show
// played by stand-ins of the system's functions: a taskbar too busy to take
// the icon, and the message filter of a program run elevated.
#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "desktop_session.hpp"
#include "import_patch.hpp"
#include "shell_run.hpp"
#include "support/wait_until.hpp"
#include "win32/notification_icon.hpp"
#include "win32/single_instance.hpp"

namespace velto::test::windesk {
namespace {

using gui::win32::LaterLaunch;
using gui::win32::NotificationHandlers;
using gui::win32::NotificationIcon;
using gui::win32::NotificationRetry;
using gui::win32::SingleInstance;

// A taskbar that refuses the first offers of an icon, as one still busy at
// logon does; then the real notification area answers.
struct BusyTaskbar {
    int refusals = 0;
    int adds = 0;
    const ImportPatch* patch = nullptr;
};
BusyTaskbar g_taskbar;

BOOL WINAPI busy_taskbar(DWORD message, PNOTIFYICONDATAW data)
{
    if (message == NIM_ADD && ++g_taskbar.adds <= g_taskbar.refusals) {
        ::SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return g_taskbar.patch->original<decltype(&::Shell_NotifyIconW)>()(message, data);
}

TEST(NotificationIcon, AnIconTheTaskbarRefusedIsOfferedAgainAFewTimes)
{
    const struct {
        const char* what;
        int refusals;
        bool shown;
        int adds; // offers made in all, the first included
    } cases[] = {
        {"busy for the first two offers", 2, true, 3},
        {"busy for longer than the tries", 1000, false, 4},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        g_taskbar = BusyTaskbar{one.refusals};
        const ImportPatch patch("SHELL32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&busy_taskbar));
        ASSERT_TRUE(patch);
        g_taskbar.patch = &patch;
        std::vector<bool> told;
        NotificationHandlers handlers;
        handlers.shown_changed = [&](bool shown) { told.push_back(shown); };
        {
            NotificationIcon icon("Velto test", {}, handlers, {}, 0, 0, NotificationRetry{50, 3});
            EXPECT_FALSE(icon.shown());
            ASSERT_TRUE(pump_until([&] { return icon.shown() || g_taskbar.adds >= one.adds; }));
            EXPECT_EQ(icon.shown(), one.shown);
            EXPECT_EQ(g_taskbar.adds, one.adds);
            if (one.shown) {
                EXPECT_EQ(told, (std::vector<bool>{false, true}));
                EXPECT_TRUE(wait_until([] { return tray_area() != nullptr; })) << "not in the notification area";
            } else {
                EXPECT_EQ(told, std::vector<bool>{false});
                // It gave up: its window keeps no timer for another offer.
                EXPECT_FALSE(::KillTimer(icon_window(::GetCurrentProcessId()), 1));
            }
        }
        EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";
    }
    g_taskbar = {};
}

// The notification area as Windows keeps an icon, played over wine's, which
// shows every tip: an icon of version 4 shows the system's tooltip only when
// the add or modify that changed it last carried NIF_SHOWTIP.
struct StrictArea {
    bool there = false;
    UINT version = 0;
    std::wstring tip;
    bool standard_tip = false;
    const ImportPatch* patch = nullptr;

    // What resting the pointer on the icon shows.
    std::wstring hover_text() const
    {
        return there && (version < NOTIFYICON_VERSION_4 || standard_tip) ? tip : std::wstring();
    }
};
StrictArea g_area;

BOOL WINAPI strict_area(DWORD message, PNOTIFYICONDATAW data)
{
    const BOOL done = g_area.patch->original<decltype(&::Shell_NotifyIconW)>()(message, data);
    if (done == FALSE || data == nullptr) return done;
    switch (message) {
    case NIM_ADD:
        // A new icon speaks the oldest version until told otherwise.
        g_area = StrictArea{true, 0, {}, false, g_area.patch};
        [[fallthrough]];
    case NIM_MODIFY:
        if ((data->uFlags & NIF_TIP) != 0)
            g_area.tip.assign(data->szTip, ::wcsnlen(data->szTip, std::size(data->szTip)));
        g_area.standard_tip = (data->uFlags & NIF_SHOWTIP) != 0;
        break;
    case NIM_SETVERSION: g_area.version = data->uVersion; break;
    case NIM_DELETE: g_area.there = false; break;
    default: break;
    }
    return done;
}

TEST(NotificationIcon, ItsTooltipShowsAfterEveryChangeOfTheIcon)
{
    g_area = StrictArea{};
    const ImportPatch patch("SHELL32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&strict_area));
    ASSERT_TRUE(patch);
    g_area.patch = &patch;
    {
        NotificationIcon icon("Velto — system monitor", {}, {});
        ASSERT_TRUE(icon.shown());
        EXPECT_EQ(g_area.version, static_cast<UINT>(NOTIFYICON_VERSION_4));
        EXPECT_EQ(g_area.hover_text(), L"Velto — system monitor") << "after it went in";
        ASSERT_TRUE(icon.set_tooltip("Velto · CPU 37%"));
        EXPECT_EQ(g_area.hover_text(), L"Velto · CPU 37%") << "after a new tip";
        ASSERT_TRUE(icon.set_picture(std::vector<std::uint8_t>(32 * 32 * 4, 0xFF), 32, 32));
        EXPECT_EQ(g_area.hover_text(), L"Velto · CPU 37%") << "after a new picture";
        // A taskbar that starts again gets the icon back with the same tip.
        ::SendMessageW(icon_window(::GetCurrentProcessId()), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_EQ(g_area.hover_text(), L"Velto · CPU 37%") << "after the taskbar started again";
    }
    EXPECT_FALSE(g_area.there);
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";
    g_area = {};
}

// The message filter of a window of a program run elevated: what the user's
// programs (the taskbar, a later launch), which run with less, may send it.
std::vector<std::pair<HWND, UINT>> g_let_in;

BOOL WINAPI message_filter(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT change)
{
    // As the system: a window of this process only, and a structure of the
    // right size when one is given.
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != ::GetCurrentProcessId() || (change != nullptr && change->cbSize != sizeof *change)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto pair = std::make_pair(window, message);
    std::erase(g_let_in, pair);
    if (action == MSGFLT_ALLOW) g_let_in.push_back(pair);
    return TRUE;
}

bool lets_in(HWND window, UINT message)
{
    return window != nullptr &&
           std::find(g_let_in.begin(), g_let_in.end(), std::make_pair(window, message)) != g_let_in.end();
}

TEST(RunElevated, TheTaskbarAndALaterLaunchStillReachTheProgramsWindows)
{
    g_let_in.clear();
    const ImportPatch patch("USER32.dll", "ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&message_filter));
    ASSERT_TRUE(patch);
    {
        NotificationIcon icon("Velto test", {}, {});
        // A taskbar that starts again says so to the icon's window.
        EXPECT_TRUE(lets_in(icon_window(::GetCurrentProcessId()), ::RegisterWindowMessageW(L"TaskbarCreated")));
    }
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";

    auto instance = SingleInstance::claim("velto.test.elevated", LaterLaunch{}, [](LaterLaunch) {});
    ASSERT_TRUE(instance && *instance);
    // A later launch hands its command line over in WM_COPYDATA.
    EXPECT_TRUE(lets_in(::FindWindowW(L"velto.test.elevated.single-instance", nullptr), WM_COPYDATA));
    g_let_in.clear();
}

} // namespace
} // namespace velto::test::windesk
