#pragma once
// The window `main`: a top-level window of the manifest's title, size and
// minimum size (in logical pixels, scaled to the monitor's DPI), centred on
// the primary monitor the first time, else where it was left, brought back
// on screen when the monitor it was on is gone. The web view fills it.
// Window's thread only.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "win32/window_placement.hpp"

namespace velto::gui::win32 {

struct AppWindowSpec {
    std::string title;
    int width = 0; // logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::optional<WindowPlacement> saved;
};

struct AppWindowEvents {
    // The user asked to close the window: true keeps it (the program has
    // hidden it), false lets it close, which ends the message loop.
    std::function<bool()> close_requested;
    // Shown (true), or hidden or minimized (false).
    std::function<void(bool shown)> shown_changed;
    // The client area's new size, for the web view.
    std::function<void(const RECT& client)> resized;
    // The window got the keyboard focus (activated, shown, or given it):
    // the web view takes it on.
    std::function<void()> focused;
    // The window moved on the screen.
    std::function<void()> moved;
    // The user's session ends (log off, shut down): the process may be
    // ended once this returns.
    std::function<void()> session_ending;
};

class AppWindow {
public:
    AppWindow(const AppWindowSpec& spec, AppWindowEvents events);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    HWND handle() const { return window_; }
    // Shows it, restored from minimized, in front, with the focus.
    void show();
    void hide();
    // Shown, also while minimized.
    bool visible() const;
    // Once the window has been closed: where it was then.
    WindowPlacement placement() const;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    UINT dpi() const;
    // The outer size of a client area of this many logical pixels.
    SIZE outer_size(int width, int height) const;

    AppWindowEvents events_;
    int min_width_ = 0;
    int min_height_ = 0;
    HWND window_ = nullptr;
    WindowPlacement closed_at_;
    // While the window is put at its saved place: the saved size is in the
    // pixels of the monitor it was saved on, which a DPI change of the move
    // there must not scale again.
    bool placing_ = false;
};

} // namespace velto::gui::win32
