#include "bridge/forwarder.hpp"

#include "bridge/page_snapshot.hpp"

namespace velto::gui {

void forward_snapshots(ForwarderParts parts)
{
    while (auto snapshot = parts.snapshots.receive()) {
        parts.latest_snapshot->set(*snapshot);
        // A hidden window's page costs no serialization and no delivery.
        if (parts.feed->offer(*snapshot)) parts.emit_snapshot(page_snapshot_json(*snapshot));
        const UserSettings settings = parts.settings->copy();
        if (settings.enable_tray) parts.update_tray(*snapshot, settings);
    }
}

} // namespace velto::gui
