#pragma once
// The desktop program's tray icon: a live CPU chart with texts and a menu.
//
// On Linux the icon is an AppIndicator (a StatusNotifierItem on the session
// bus). That protocol has no tooltip and no left click, so:
//   - the tooltip becomes the indicator's title (what hosts show on hover, if
//     anything) and the icon's accessible description;
//   - the title becomes the label hosts draw beside the icon;
//   - the icon's activation is the secondary activation (a middle click);
//     a left click opens the menu, as the host decides.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "core/error.hpp"
#include "data/snapshot.hpp"
#include "tray/tray_update.hpp"

namespace velto::gui {

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kTrayInstallTooltip = "Velto \u2014 system monitor";

inline constexpr std::string_view kTrayShowItem = "tray.show";
inline constexpr std::string_view kTrayHideItem = "tray.hide";
inline constexpr std::string_view kTraySettingsItem = "tray.settings";
inline constexpr std::string_view kTrayQuitItem = "tray.quit";

// Both are called on the GTK main thread.
struct TrayHandlers {
    std::function<void(std::string_view item_id)> menu_item;
    std::function<void()> icon_activated;
};

class TrayIcon final : public TrayTarget {
public:
    struct Impl;
    explicit TrayIcon(std::shared_ptr<Impl> impl);
    // On the GTK main thread: takes the icon off the bus and removes its
    // picture folder. Keep the icon until no thread calls update_tray any more.
    ~TrayIcon() override;
    // The same, keeping the object: later calls find the icon removed.
    void remove();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    std::string_view id() const { return kTrayIconId; }
    // Where the pictures are written ("<icon name>.png").
    const std::filesystem::path& icon_folder() const;
    // True while a tray host shows the icon (the indicator is registered with
    // a watcher on the session bus); without one nobody can see or click it.
    bool shown() const;
    // Asks the session bus, waiting for the answer: true when a watcher with
    // a tray host runs, which shows the icon once it has registered (the
    // registration itself comes a moment later, see shown()).
    bool host_present() const;
    // The name of the picture shown now.
    std::string icon_name() const;

    // From any thread; carried out on the GTK main thread, waiting for it.
    Status set_picture(const TrayPicture& picture) override;
    Status set_tooltip(const std::string& text) override;
    Status set_title(const std::string& text) override;

private:
    std::shared_ptr<Impl> impl_;
};

// On the GTK main thread, after GTK is initialised. The icon shows the chart
// of no samples, the tooltip "Velto — system monitor" and the menu Show
// window, Hide window, Settings, Quit Velto. The error text is the reason;
// the caller logs it.
Result<std::unique_ptr<TrayIcon>> install_tray_icon(TrayHandlers handlers);

// Folds one snapshot into the icon (picture, tooltip, title). From any thread
// and at any rate; the tray work is done on the GTK main thread, and a caller
// on another thread waits for it. Without an icon it does nothing at all.
void update_tray(TrayIcon* icon, const Snapshot& snapshot, const UserSettings& settings);

} // namespace velto::gui
