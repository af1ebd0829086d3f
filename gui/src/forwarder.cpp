#include "forwarder.hpp"

namespace velto::gui {

void forward_snapshots(ForwarderParts parts)
{
    while (auto snapshot = parts.snapshots.receive()) {
        parts.latest_snapshot->set(*snapshot);
        parts.emit_snapshot(serialize_snapshot(*snapshot));
        const UserSettings settings = parts.settings->copy();
        if (settings.enable_tray) parts.update_tray(*snapshot, settings);
    }
}

} // namespace velto::gui
