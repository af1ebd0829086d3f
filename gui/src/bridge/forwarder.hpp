#pragma once
// The one consumer of the sampler's snapshots: keeps each as the latest,
// folds it into the tray icon while the user wants one and offers it to the
// page's feed, handing its JSON to the page while the window is shown.

#include <functional>
#include <memory>
#include <string>

#include "bridge/page_feed.hpp"
#include "shared/app_state.hpp"
#include "core/channel.hpp"

namespace velto::gui {

struct ForwarderParts {
    Receiver<Snapshot> snapshots;
    SnapshotCell latest_snapshot;
    SettingsCell settings;
    std::shared_ptr<PageFeed> feed;
    // Delivers velto://snapshot with this payload; failures are the callee's to ignore.
    std::function<void(std::string payload_json)> emit_snapshot;
    std::function<void(const Snapshot&, const UserSettings&)> update_tray;
};

// The thread body: returns when every sender of the channel is gone.
void forward_snapshots(ForwarderParts parts);

} // namespace velto::gui
