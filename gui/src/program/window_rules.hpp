#pragma once
// What the program does with the window `main`, the same on every system:
// when its place is saved, and what hiding, closing and a toggle mean. The
// backends only carry the operations out. Main thread only.

#include "program/desktop.hpp"

namespace velto::gui {

// Hides a shown window, its place saved first: the place it had on screen is
// the one it comes back to, also when the program ends (or the session does)
// before it shows again.
void hide_main_window(MainWindow& window);

// A click on the tray icon, and toggle_window_visibility: a window on screen
// (a minimized one too) is hidden; a hidden one is shown with the focus.
void toggle_main_window(MainWindow& window);

// The user closes the window: its place is saved, then it is hidden when it
// goes to the tray (true), else left to close (false).
bool close_main_window(MainWindow& window, bool to_tray);

// What the program is told of the window's visibility: changes only. The
// window counts as shown from its creation.
class ShownChanges {
public:
    // Whether `shown` is news.
    bool changed(bool shown)
    {
        if (shown == shown_) return false;
        shown_ = shown;
        return true;
    }

private:
    bool shown_ = true;
};

} // namespace velto::gui
