#pragma once
// The program's tray icon as each desktop backend provides it: the picture
// and texts of the live CPU chart, a menu, and an activation. What the icon
// shows comes from tray_update; the backend only carries it out.

#include <array>
#include <functional>
#include <string_view>

#include "config/settings.hpp"
#include "data/snapshot.hpp"
#include "tray/tray_update.hpp"

namespace velto::gui {

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kTrayInstallTooltip = "Velto \u2014 system monitor";

inline constexpr std::string_view kTrayShowItem = "tray.show";
inline constexpr std::string_view kTrayHideItem = "tray.hide";
inline constexpr std::string_view kTraySettingsItem = "tray.settings";
inline constexpr std::string_view kTrayQuitItem = "tray.quit";

struct TrayMenuEntry {
    std::string_view id; // empty: a separator
    std::string_view label;
};

// The menu, top to bottom, the same on every system.
inline constexpr std::array<TrayMenuEntry, 6> kTrayMenu = {{
    {kTrayShowItem, "Show window"},
    {kTrayHideItem, "Hide window"},
    {{}, {}},
    {kTraySettingsItem, "Settings"},
    {{}, {}},
    {kTrayQuitItem, "Quit Velto"},
}};

// Each is called on the main thread.
struct TrayHandlers {
    std::function<void(std::string_view item_id)> menu_item;
    // The icon itself was activated: a left click let go in the notification
    // area; a middle click where the protocol has no left click of its own.
    std::function<void()> icon_activated;
    // A tray host took the icon (true) or no host shows it any more (false).
    std::function<void(bool shown)> shown_changed;
};

// Made by the backend on the main thread, showing the chart of no samples,
// kTrayInstallTooltip and kTrayMenu. The TrayTarget operations may be called
// from any thread: the work is carried out on the main thread and a caller on
// another thread waits for it. The rest is for the main thread only.
class TrayIcon : public TrayTarget {
public:
    // True while a tray host shows the icon, so that its menu can bring a
    // hidden window back.
    virtual bool shown() const = 0;
    // Asks, and may wait for the answer: true when a tray host runs that
    // shows the icon (the icon's own registration may follow a moment later).
    virtual bool host_present() const = 0;
    // Takes the icon out of the tray (false) or puts it back (true).
    virtual void set_visible(bool visible) = 0;
    // Takes the icon away for good and removes what it left on disk; later
    // operations fail with "tray icon removed".
    virtual void remove() = 0;
};

// Folds one snapshot into the icon (picture, tooltip, title), from any thread
// and at any rate; without an icon it does nothing at all, not even record
// the sample.
void update_tray(TrayIcon* icon, const Snapshot& snapshot, const UserSettings& settings);

} // namespace velto::gui
