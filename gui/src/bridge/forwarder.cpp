#include "bridge/forwarder.hpp"

#include "bridge/page_snapshot.hpp"

namespace velto::gui {

void forward_snapshots(ForwarderParts parts)
{
    while (auto snapshot = parts.snapshots.receive()) {
        // A hidden window's page costs no serialization and no delivery.
        const bool shown = parts.feed->shown();
        if (shown) parts.emit_snapshot(page_snapshot_json(*snapshot));
        const UserSettings settings = parts.settings->copy();
        if (settings.enable_tray) parts.update_tray(*snapshot, settings);
        if (shown) {
            // Kept as the latest by moving it: a thousand processes' records are not copied.
            parts.latest_snapshot->set(std::move(*snapshot));
            continue;
        }
        parts.latest_snapshot->set(*snapshot);
        // Shown again meanwhile: the catch-up went without it, so it follows.
        if (auto back = parts.feed->offer(std::move(*snapshot))) parts.emit_snapshot(page_snapshot_json(*back));
    }
}

} // namespace velto::gui
