#pragma once
// Where the window `main` goes, as rules on rectangles alone, so that they
// can be checked against any monitor: the window's place is kept in screen
// coordinates, while the system's saved placement (GetWindowPlacement,
// SetWindowPlacement) is in workspace coordinates, which start at the
// corner of the monitor's work area: with the taskbar at the top or at the
// left the two differ by its thickness.

#include <windows.h>

#include <optional>

namespace velto::gui::win32 {

// Where the window is when it is neither minimized nor maximized, in screen
// pixels, and whether it is maximized.
struct WindowPlacement {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool maximized = false;
};

// A monitor: all of it and the part left to windows, in screen pixels.
struct MonitorArea {
    RECT monitor{};
    RECT work{};
};

// The system's workspace rectangle of a place on `area`, and back.
RECT to_workspace(const WindowPlacement& place, const MonitorArea& area);
WindowPlacement from_workspace(const RECT& workspace, bool maximized, const MonitorArea& area);

// A window of this size centred in the work area, no larger than it.
WindowPlacement centred_in(const MonitorArea& area, long width, long height);

// The place a window saved at `saved` gets now: the same when a monitor
// holds it (`holding`), else the same size centred on the primary monitor.
WindowPlacement restored_place(const WindowPlacement& saved, const std::optional<MonitorArea>& holding,
                               const MonitorArea& primary);

} // namespace velto::gui::win32
