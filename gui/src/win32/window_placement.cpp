#include "win32/window_placement.hpp"

#include <algorithm>

namespace velto::gui::win32 {

RECT to_workspace(const WindowPlacement& place, const MonitorArea& area)
{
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
    width = std::min(width, area_width);
    height = std::min(height, area_height);
    return WindowPlacement{area.work.left + (area_width - width) / 2, area.work.top + (area_height - height) / 2, width,
                           height, false};
}

WindowPlacement restored_place(const WindowPlacement& saved, const std::optional<MonitorArea>& holding,
                               const MonitorArea& primary)
{
    if (saved.width > 0 && saved.height > 0 && holding) return saved;
    WindowPlacement moved = centred_in(primary, saved.width, saved.height);
    moved.maximized = saved.maximized;
    return moved;
}

} // namespace velto::gui::win32
