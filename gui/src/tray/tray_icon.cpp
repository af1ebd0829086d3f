/*
 * Passes a snapshot to the shared tray update with process-wide records and the steady clock.
 */
#include "tray/tray_icon.hpp"

namespace velto::gui {

void update_tray(TrayIcon* icon, const Snapshot& snapshot, const UserSettings& settings)
{
    if (icon == nullptr) return;
    update_tray_target(*icon, tray_records(), snapshot, settings, [] { return TrayRecords::Clock::now(); });
}

} // namespace velto::gui
