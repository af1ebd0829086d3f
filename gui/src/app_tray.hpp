#pragma once
// The program's one tray icon, installed at start or never. Main thread for
// the installation; updates from any thread.

#include <functional>
#include <string_view>

#include "config/settings.hpp"
#include "data/snapshot.hpp"

namespace velto::gui {

struct AppTrayHandlers {
    std::function<void(std::string_view item_id)> menu_item;
    std::function<void()> icon_activated;
};

// Installs the icon with its menu; logs the Warn record and leaves no icon
// when that fails.
void install_app_tray(AppTrayHandlers handlers);

// True once an icon was installed.
bool app_tray_installed();

// Folds a snapshot into the icon; nothing without one.
void update_app_tray(const Snapshot& snapshot, const UserSettings& settings);

} // namespace velto::gui
