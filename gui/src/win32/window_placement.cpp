/*
 * Converts the window's place between screen coordinates and the system's workspace coordinates,
 * which differ by how far a monitor's work area sits from the monitor's corner. It also picks a
 * starting place, either centred in a work area or a saved place checked by restored_state against
 * the work areas of the primary and holding monitors. For the same MonitorArea, to_workspace and
 * from_workspace undo each other.
 */
#include "win32/window_placement.hpp"

#include <algorithm>
#include <vector>

#include "window/window_state.hpp"

namespace velto::gui::win32 {
namespace {

ScreenArea screen_area(const RECT& rect)
{
    return ScreenArea{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace

RECT to_workspace(const WindowPlacement& place, const MonitorArea& area)
{
    // With a taskbar 48 pixels wide at the left, work.left 48 and monitor.left 0 give dx 48, so
    // screen x 100 becomes workspace left 52, and from_workspace adds the 48 back.
    const long dx = area.work.left - area.monitor.left;
    const long dy = area.work.top - area.monitor.top;
    return RECT{place.x - dx, place.y - dy, place.x - dx + place.width, place.y - dy + place.height};
}

WindowPlacement from_workspace(const RECT& workspace, bool maximized, const MonitorArea& area)
{
    const long dx = area.work.left - area.monitor.left;
    const long dy = area.work.top - area.monitor.top;
    return WindowPlacement{workspace.left + dx, workspace.top + dy, workspace.right - workspace.left,
                           workspace.bottom - workspace.top, maximized};
}

WindowPlacement centred_in(const MonitorArea& area, long width, long height)
{
    const long area_width = area.work.right - area.work.left;
    const long area_height = area.work.bottom - area.work.top;
    // The size is clamped first, so a window wider than the work area starts at its left edge;
    // with an area 1920 wide and a width of 800, the left is work.left + 560.
    width = std::min(width, area_width);
    height = std::min(height, area_height);
    return WindowPlacement{area.work.left + (area_width - width) / 2, area.work.top + (area_height - height) / 2, width,
                           height, false};
}

WindowPlacement restored_place(const WindowPlacement& saved, const std::optional<MonitorArea>& holding,
                               const MonitorArea& primary)
{
    // The rule is the one both systems share; this only maps the rectangles.
    std::vector<ScreenArea> screens{screen_area(primary.work)};
    // The primary monitor's work area comes first, then the holding monitor's, when there is one.
    if (holding) screens.push_back(screen_area(holding->work));
    WindowState state;
    state.x = saved.x;
    state.y = saved.y;
    state.width = saved.width;
    state.height = saved.height;
    // The minimum size is the window's own (WM_GETMINMAXINFO).
    const WindowState placed = restored_state(state, 0, 0, screens);
    return WindowPlacement{static_cast<long>(placed.x), static_cast<long>(placed.y), static_cast<long>(placed.width),
                           static_cast<long>(placed.height), saved.maximized};
}

} // namespace velto::gui::win32
