#include "program/hooks.hpp"

#include <thread>

#include <gtk/gtk.h>

#include "shared/main_loop.hpp"
#include "bridge/forwarder.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "tray/app_tray.hpp"
#include "window/main_window.hpp"

namespace velto::gui {
namespace {

const log::Logger kTrayLog("velto_gui::tray");

} // namespace

AppHooks::AppHooks(GtkApplication* app, Bridge& bridge, AppState& state, Receiver<Snapshot> snapshots)
    : app_(app), bridge_(bridge), setup_telemetry_(state.telemetry), window_telemetry_(state.telemetry),
      settings_(state.settings), latest_snapshot_(state.latest_snapshot), data_rx_(std::move(snapshots))
{}

void AppHooks::setup_app()
{
    const UserSettings settings = settings_->copy();
    bool tray_installed = false;
    if (settings.enable_tray) {
        tray_installed = install_app_tray({
            [this, telemetry = setup_telemetry_](std::string_view item) mutable {
                handle_tray_menu_event(telemetry, item);
            },
            [this, telemetry = setup_telemetry_]() mutable { handle_tray_icon_event(telemetry); },
        });
    } else {
        kTrayLog.info("Tray disabled by settings");
    }
    // Hidden only where a tray host shows the icon, whose menu brings the
    // window back: without an icon, or without a host, nothing would be on
    // screen.
    if (tray_installed && settings.start_in_tray && app_tray_host_present()) hide_main_window();

    std::optional<Receiver<Snapshot>> snapshots;
    {
        std::lock_guard lock(data_rx_mutex_);
        snapshots.swap(data_rx_);
    }
    if (!snapshots) panic("data_rx claimed twice");

    Bridge* bridge = &bridge_;
    ForwarderParts parts{
        std::move(*snapshots),
        latest_snapshot_,
        settings_,
        [bridge](std::string payload) {
            post_to_main([bridge, payload = std::move(payload)] { bridge->emit(kSnapshotEvent, payload); });
        },
        [](const Snapshot& snapshot, const UserSettings& s) { update_app_tray(snapshot, s); },
    };
    try {
        std::thread(forward_snapshots, std::move(parts)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

bool AppHooks::handle_window_close()
{
    return settings_->with([&](const UserSettings& s) {
        // Hidden only where an icon that a tray host shows can bring it back.
        if (!s.enable_tray || !s.close_to_tray || !app_tray_shown()) return false;
        hide_main_window();
        send_telemetry_event(window_telemetry_, TelemetryEvent::WindowClosedToTray{});
        return true;
    });
}

void AppHooks::handle_tray_menu_event(TelemetryClient& telemetry, std::string_view item_id)
{
    send_telemetry_event(telemetry, TelemetryEvent::TrayMenuItemSelected{std::string(item_id)});
    if (item_id == kTrayShowItem) {
        show_main_window();
    } else if (item_id == kTrayHideItem) {
        hide_main_window();
    } else if (item_id == kTraySettingsItem) {
        show_main_window();
        bridge_.emit(kOpenSettingsEvent, "null");
    } else if (item_id == kTrayQuitItem) {
        g_application_quit(G_APPLICATION(app_));
    }
}

void AppHooks::handle_tray_icon_event(TelemetryClient& telemetry)
{
    send_telemetry_event(telemetry, TelemetryEvent::TrayIconClicked{});
    toggle_main_window();
}

void AppHooks::on_second_instance(const std::vector<std::string>&, const std::string&) { show_main_window(); }

} // namespace velto::gui
