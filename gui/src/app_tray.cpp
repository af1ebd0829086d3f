#include "app_tray.hpp"

#include "core/log.hpp"

namespace velto::gui {
namespace {

const log::Logger kLog("velto_gui");

} // namespace

void install_app_tray(AppTrayHandlers) { kLog.warn("Failed to install tray icon: {}", "no tray module in this build"); }

bool app_tray_installed() { return false; }

void update_app_tray(const Snapshot&, const UserSettings&) {}

} // namespace velto::gui
