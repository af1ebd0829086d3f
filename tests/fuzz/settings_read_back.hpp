#pragma once
// What the settings writer's text reads back as, for the targets that write
// what they read: every key, the same values, and no fault but the one told
// for a tray_display_mode that is kept as written though it is none of the
// modes (told at every start, so the user learns of it).

#include <algorithm>
#include <iterator>

#include "config/settings.hpp"

namespace velto::fuzz {

inline bool reads_back_as_written(const SettingsReading& again, const UserSettings& written)
{
    const bool known_mode = std::find(std::begin(kTrayDisplayModeChoices), std::end(kTrayDisplayModeChoices),
                                      written.tray_display_mode) != std::end(kTrayDisplayModeChoices);
    const bool faults_as_expected =
        known_mode ? again.faults.empty()
                   : again.faults.size() == 1 && again.faults.front().starts_with("tray_display_mode (");
    return again.read.all() && !again.unreadable && faults_as_expected && again.settings == written;
}

} // namespace velto::fuzz
