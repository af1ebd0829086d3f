#pragma once
// The program's one tray icon. Main thread for the installation and the
// removal; updates from any thread.

#include "config/settings.hpp"
#include "data/snapshot.hpp"
#include "program/desktop.hpp"

namespace velto::gui {

// Installs the icon with its menu; logs the Warn record and leaves no icon
// when that fails (false).
bool install_app_tray(Desktop& desktop, TrayHandlers handlers);

// True once the icon is installed, and until it is removed.
bool app_tray_installed();

// Takes the installed icon out of the tray (false) or puts it back (true);
// nothing without one. Main thread.
void set_app_tray_visible(bool visible);

// True while an installed icon is shown by a tray host, so that its menu can
// bring a hidden window back.
bool app_tray_shown();

// True when a tray host runs that shows the installed icon (main thread; it
// may ask and wait for the answer).
bool app_tray_host_present();

// Folds a snapshot into the icon; nothing without one.
void update_app_tray(const Snapshot& snapshot, const UserSettings& settings);

// At the program's end: takes the icon away and removes its pictures.
// Updates still under way find no icon and do nothing.
void remove_app_tray();

} // namespace velto::gui
