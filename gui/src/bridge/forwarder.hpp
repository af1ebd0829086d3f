#pragma once
// The one consumer of the sampler's snapshots: keeps each as the latest,
// hands its JSON to the page and, while the user wants a tray icon, folds it
// into the icon.

#include <functional>
#include <string>

#include "shared/app_state.hpp"
#include "core/channel.hpp"

namespace velto::gui {

struct ForwarderParts {
    Receiver<Snapshot> snapshots;
    SnapshotCell latest_snapshot;
    SettingsCell settings;
    // Delivers velto://snapshot with this payload; failures are the callee's to ignore.
    std::function<void(std::string payload_json)> emit_snapshot;
    std::function<void(const Snapshot&, const UserSettings&)> update_tray;
};

// The thread body: returns when every sender of the channel is gone.
void forward_snapshots(ForwarderParts parts);

} // namespace velto::gui
