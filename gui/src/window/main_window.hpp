#pragma once
// The window `main`: a GTK window holding the web view that shows the page
// from our own scheme. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>

#include "shared/app_context.hpp"
#include "bridge/bridge.hpp"
#include "window/page_server.hpp"
#include "window/system_open.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace velto::gui {

struct MainWindowParts {
    GtkApplication* app;
    const AppContext& context;
    const PageServer& server;
    Bridge& bridge;
    const LinkRule& links;
    std::optional<std::filesystem::path> state_file; // .window-state.json
    // Called on a close request; true keeps the window (it was hidden).
    std::function<bool()> on_close_request;
    // Called when the window becomes visible (true) or is hidden or
    // minimized (false); it counts as visible from its creation.
    std::function<void(bool)> on_shown_change;
};

// Creates the window (restoring its saved position and size, but never a
// hidden state), loads the page and shows it.
void create_main_window(MainWindowParts parts);

// The window `main`, or null before it exists and after it was closed.
GtkWindow* find_main_window();

// Show, restore from minimized, focus.
void show_main_window();
// Hide a visible window, else show and focus it.
void toggle_main_window();
void hide_main_window();

// Writes the window's position, size and states to the state file.
void save_main_window_state();

} // namespace velto::gui
