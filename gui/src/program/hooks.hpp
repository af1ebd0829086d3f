#pragma once
// Where the event loop hands control to the program outside the commands:
// the setup hook, the window's close request and visibility, the tray's menu
// and icon, and a second launch. Main thread only.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_state.hpp"
#include "bridge/bridge.hpp"
#include "bridge/page_feed.hpp"
#include "core/channel.hpp"
#include "program/desktop.hpp"
#include "program/window_rules.hpp"

namespace velto::gui {

inline constexpr const char* kSnapshotEvent = "velto://snapshot";
inline constexpr const char* kOpenSettingsEvent = "velto://open-settings";

class AppHooks {
public:
    AppHooks(Desktop& desktop, Bridge& bridge, AppState& state, Receiver<Snapshot> snapshots);

    // The window the hooks act on, once it is made.
    void set_window(MainWindow* window) { window_ = window; }

    // Once the window exists: the tray (when enabled), hiding the window for
    // a start in the tray, then the snapshot forwarder.
    void setup_app();

    // A close request of the window `main`: true when it was turned into
    // hiding (close to tray), false to let the window close.
    bool handle_window_close();

    void handle_tray_menu_event(TelemetryClient& telemetry, std::string_view item_id);
    void handle_tray_icon_event(TelemetryClient& telemetry);

    // The window `main` became visible (true) or was hidden or minimized
    // (false): the page's feed stops, or brings the page what it missed.
    // Told again what it knows, it does nothing.
    void on_window_shown(bool shown);

    // No tray host shows the icon any more (false), or one took it (true):
    // a hidden window would be stranded, so it comes back.
    void on_tray_shown_changed(bool shown);

    // The settings turned the tray icon on (installed, or shown again) or
    // off (taken out of the tray; a hidden window comes back, as nothing
    // else could bring it).
    void on_tray_enabled_changed(bool enabled);

    // The process that drew the page ended (`why`, in a few words): the page
    // is loaded again, and says so once through the start notices.
    void on_page_process_ended(const std::string& why);

    // The program was launched again: bring the window forward.
    void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

private:
    // The icon with its menu; false, with the Warn record, when it failed.
    bool install_tray();

    Desktop& desktop_;
    Bridge& bridge_;
    AppState& state_;
    MainWindow* window_ = nullptr;
    TelemetryClient setup_telemetry_;
    TelemetryClient window_telemetry_;
    SettingsCell settings_;
    SnapshotCell latest_snapshot_;
    std::shared_ptr<PageFeed> feed_ = std::make_shared<PageFeed>();
    ShownChanges shown_changes_;
    std::mutex data_rx_mutex_;
    std::optional<Receiver<Snapshot>> data_rx_;
};

} // namespace velto::gui
