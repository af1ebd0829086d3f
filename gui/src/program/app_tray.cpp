#include "program/app_tray.hpp"

#include <atomic>
#include <memory>

#include "core/log.hpp"

namespace velto::gui {
namespace {

const log::Logger kAppTrayLog("velto_gui");

// Written on the main thread; read by the forwarder. The icon itself is
// never freed while the process runs: the forwarder may be inside an update
// when the program ends.
std::atomic<TrayIcon*> g_icon{nullptr};

} // namespace

bool install_app_tray(Desktop& desktop, TrayHandlers handlers)
{
    Result<std::unique_ptr<TrayIcon>> icon = desktop.install_tray(std::move(handlers));
    if (!icon) {
        kAppTrayLog.warn("Failed to install tray icon: {}", icon.error().full());
        return false;
    }
    g_icon.store(icon->release());
    return true;
}

bool app_tray_installed() { return g_icon.load() != nullptr; }

void set_app_tray_visible(bool visible)
{
    if (TrayIcon* icon = g_icon.load()) icon->set_visible(visible);
}

bool app_tray_shown()
{
    const TrayIcon* icon = g_icon.load();
    return icon != nullptr && icon->shown();
}

bool app_tray_host_present()
{
    const TrayIcon* icon = g_icon.load();
    return icon != nullptr && icon->host_present();
}

void update_app_tray(const Snapshot& snapshot, const UserSettings& settings)
{
    update_tray(g_icon.load(), snapshot, settings);
}

void remove_app_tray()
{
    if (TrayIcon* icon = g_icon.exchange(nullptr)) icon->remove();
}

} // namespace velto::gui
