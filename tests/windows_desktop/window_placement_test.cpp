// Where the window `main` goes, against monitors made up for the test: the
// taskbar's place, a monitor that is gone, and a DPI change on the way.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop_session.hpp"
#include "win32/app_window.hpp"
#include "win32/window_placement.hpp"

namespace velto::test::windesk {
namespace {

using gui::win32::AppWindow;
using gui::win32::AppWindowEvents;
using gui::win32::AppWindowSpec;
using gui::win32::MonitorArea;
using gui::win32::WindowPlacement;

std::string text(const WindowPlacement& p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
           std::to_string(p.height) + (p.maximized ? " max" : "");
}

std::string text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(WindowPlacement, OnePlaceInScreenCoordinatesWhereverTheTaskbarIs)
{
    const RECT screen{0, 0, 1920, 1080};
    struct Case {
        const char* taskbar;
        MonitorArea area;
        const char* workspace; // of a window at 300,200 of 1000 x 700
        const char* centred;   // a window of 1000 x 700 centred in the work area
    };
    for (const Case& c : {
             Case{"bottom", {screen, {0, 0, 1920, 1040}}, "300,200-1300,900", "460,170 1000x700"},
             Case{"top", {screen, {0, 40, 1920, 1080}}, "300,160-1300,860", "460,210 1000x700"},
             Case{"left", {screen, {60, 0, 1920, 1080}}, "240,200-1240,900", "490,190 1000x700"},
             Case{"right monitor, taskbar left",
                  {{1920, 0, 3840, 1080}, {1980, 0, 3840, 1080}},
                  "2160,200-3160,900",
                  "2410,190 1000x700"},
         }) {
        SCOPED_TRACE(c.taskbar);
        const WindowPlacement at{c.area.monitor.left + 300, 200, 1000, 700, false};
        const RECT workspace = gui::win32::to_workspace(at, c.area);
        EXPECT_EQ(text(workspace), c.workspace);
        EXPECT_EQ(text(gui::win32::from_workspace(workspace, false, c.area)), text(at));
        const WindowPlacement centred = gui::win32::centred_in(c.area, 1000, 700);
        EXPECT_EQ(text(centred), c.centred);
        // What is centred is inside the work area, not under the taskbar.
        EXPECT_GE(centred.x, c.area.work.left);
        EXPECT_GE(centred.y, c.area.work.top);
    }
}

TEST(WindowPlacement, ASavedPlaceStaysOnAMonitorThatIsThereElseComesToThePrimaryOne)
{
    const MonitorArea primary{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}};
    const WindowPlacement saved{2500, 300, 1000, 700, true};
    EXPECT_EQ(
        text(gui::win32::restored_place(saved, MonitorArea{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}}, primary)),
        "2500,300 1000x700 max");
    EXPECT_EQ(text(gui::win32::restored_place(saved, std::nullopt, primary)), "460,210 1000x700 max");
    // Larger than the work area: it fits.
    EXPECT_EQ(text(gui::win32::restored_place({5000, 0, 4000, 3000, false}, std::nullopt, primary)), "0,40 1920x1040");
}

TEST(WindowPlacement, TheSavedSizeSurvivesADpiChangeOnTheWayToItsMonitor)
{
    // The move onto the saved monitor is a move to another DPI: the system
    // suggests the size scaled, though it was saved in that monitor's pixels.
    const WindowPlacement saved{100, 80, 1000, 700, false};
    bool making = true;
    bool in_change = false;
    AppWindowEvents events;
    events.resized = [&](const RECT&) {
        HWND window = ::FindWindowW(L"VeltoMainWindow", L"placement test");
        if (!making || in_change || window == nullptr) return;
        in_change = true;
        RECT suggested{saved.x, saved.y, saved.x + saved.width * 3 / 2, saved.y + saved.height * 3 / 2};
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        in_change = false;
    };
    AppWindow made(AppWindowSpec{"placement test", 1400, 850, 900, 600, saved}, events);
    making = false;
    RECT now{};
    ::GetWindowRect(made.handle(), &now);
    EXPECT_EQ(text(now), "100,80-1100,780");
    // Later changes of DPI are the system's to apply.
    RECT suggested{100, 80, 1200, 850};
    ::SendMessageW(made.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ::GetWindowRect(made.handle(), &now);
    EXPECT_EQ(text(now), "100,80-1200,850");
}

} // namespace
} // namespace velto::test::windesk
