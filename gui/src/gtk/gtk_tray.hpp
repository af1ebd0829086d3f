#pragma once
// The tray icon on Linux: an AppIndicator (a StatusNotifierItem on the
// session bus) showing the live CPU chart, with its menu.
//
// That protocol has no tooltip and no left click, so:
//   - the tooltip becomes the indicator's title (what hosts show on hover, if
//     anything) and the icon's accessible description;
//   - the title becomes the label hosts draw beside the icon;
//   - the icon's activation is the secondary activation (a middle click);
//     a left click opens the menu, as the host decides.

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "tray/tray_icon.hpp"

namespace velto::gui::gtk {

class GtkTrayIcon final : public TrayIcon {
public:
    struct Impl;
    explicit GtkTrayIcon(std::shared_ptr<Impl> impl);
    // On the GTK main thread: takes the icon off the bus and removes its
    // picture folder. Keep the icon until no thread calls update_tray any more.
    ~GtkTrayIcon() override;
    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

    // Where the pictures are written ("<icon name>.png").
    const std::filesystem::path& icon_folder() const;
    // The name of the picture shown now.
    std::string icon_name() const;

    // True while a tray host shows the icon (the indicator is registered with
    // a watcher on the session bus); without one nobody can see or click it.
    bool shown() const override;
    // Asks the session bus, waiting for the answer: true when a watcher with
    // a tray host runs.
    bool host_present() const override;
    void set_visible(bool visible) override;
    void remove() override;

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
Result<std::unique_ptr<GtkTrayIcon>> install_tray_icon(TrayHandlers handlers);

} // namespace velto::gui::gtk
