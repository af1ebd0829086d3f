#include "program/hooks.hpp"

#include <system_error>
#include <thread>

#include "bridge/forwarder.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "program/app_tray.hpp"
#include "program/window_rules.hpp"

namespace velto::gui {
namespace {

const log::Logger kHooksTrayLog("velto_gui::tray");
const log::Logger kHooksWindowLog("velto_gui::window");

} // namespace

AppHooks::AppHooks(Desktop& desktop, Bridge& bridge, AppState& state, Receiver<Snapshot> snapshots)
    : desktop_(desktop), bridge_(bridge), state_(state), setup_telemetry_(state.telemetry),
      window_telemetry_(state.telemetry), settings_(state.settings), latest_snapshot_(state.latest_snapshot),
      data_rx_(std::move(snapshots))
{}

void AppHooks::setup_app()
{
    const UserSettings settings = settings_->copy();
    bool tray_installed = false;
    if (settings.enable_tray) {
        tray_installed = install_tray();
    } else {
        kHooksTrayLog.info("Tray disabled by settings");
    }
    // Hidden only where a tray host shows the icon, whose menu brings the
    // window back: without an icon, or without a host, nothing would be on
    // screen.
    if (tray_installed && settings.start_in_tray && app_tray_host_present() && window_) hide_main_window(*window_);

    std::optional<Receiver<Snapshot>> snapshots;
    {
        std::lock_guard lock(data_rx_mutex_);
        snapshots.swap(data_rx_);
    }
    if (!snapshots) panic("data_rx claimed twice");

    ForwarderParts parts{
        std::move(*snapshots),
        latest_snapshot_,
        settings_,
        feed_,
        [this](std::string payload) {
            desktop_.post_to_main(
                [this, payload = std::move(payload)]() mutable { bridge_.emit(kSnapshotEvent, std::move(payload)); });
        },
        [](const Snapshot& snapshot, const UserSettings& s) { update_app_tray(snapshot, s); },
    };
    try {
        std::thread(forward_snapshots, std::move(parts)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

bool AppHooks::install_tray()
{
    return install_app_tray(desktop_,
                            {
                                [this, telemetry = setup_telemetry_](std::string_view item) mutable {
                                    handle_tray_menu_event(telemetry, item);
                                },
                                [this, telemetry = setup_telemetry_]() mutable { handle_tray_icon_event(telemetry); },
                                [this](bool shown) { on_tray_shown_changed(shown); },
                            });
}

void AppHooks::on_tray_enabled_changed(bool enabled)
{
    if (enabled) {
        kHooksTrayLog.info("Tray enabled by settings");
        if (app_tray_installed()) {
            set_app_tray_visible(true);
        } else {
            (void)install_tray();
        }
        return;
    }
    kHooksTrayLog.info("Tray disabled by settings");
    set_app_tray_visible(false);
    if (window_ && !window_->visible()) window_->show();
}

bool AppHooks::handle_window_close()
{
    return settings_->with([&](const UserSettings& s) {
        if (!window_) return false;
        // Hidden only where an icon that a tray host shows can bring it back.
        const bool to_tray = s.enable_tray && s.close_to_tray && app_tray_shown();
        if (!close_main_window(*window_, to_tray)) return false;
        send_telemetry_event(window_telemetry_, TelemetryEvent::WindowClosedToTray{});
        return true;
    });
}

void AppHooks::handle_tray_menu_event(TelemetryClient& telemetry, std::string_view item_id)
{
    send_telemetry_event(telemetry, TelemetryEvent::TrayMenuItemSelected{std::string(item_id)});
    if (item_id == kTrayShowItem) {
        if (window_) window_->show();
    } else if (item_id == kTrayHideItem) {
        if (window_) hide_main_window(*window_);
    } else if (item_id == kTraySettingsItem) {
        if (window_) window_->show();
        bridge_.emit(kOpenSettingsEvent, "null");
    } else if (item_id == kTrayQuitItem) {
        desktop_.quit();
    }
}

void AppHooks::handle_tray_icon_event(TelemetryClient& telemetry)
{
    send_telemetry_event(telemetry, TelemetryEvent::TrayIconClicked{});
    if (window_) toggle_main_window(*window_);
}

void AppHooks::on_window_shown(bool shown)
{
    if (!shown_changes_.changed(shown)) return;
    if (!shown) {
        feed_->hide();
        return;
    }
    if (auto catch_up = feed_->show()) bridge_.emit(kSnapshotEvent, std::move(*catch_up));
}

void AppHooks::on_tray_shown_changed(bool shown)
{
    if (shown || !window_ || window_->visible()) return;
    kHooksTrayLog.info("The tray icon is no longer shown: showing the hidden window");
    window_->show();
}

void AppHooks::on_page_process_ended(const std::string& why)
{
    kHooksWindowLog.warn("The page's web process ended ({}): loading the page again", why);
    state_.start_notices.push_back("The window's page stopped (" + why + ") and was loaded again.");
    if (window_) window_->reload_page();
}

void AppHooks::on_second_instance(const std::vector<std::string>&, const std::string&)
{
    if (window_) window_->show();
}

} // namespace velto::gui
