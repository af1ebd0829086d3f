#pragma once
// The life of velto-gui.exe from its entry to its end.

namespace velto::gui::win32 {

// Returns the process's exit status.
int run();

} // namespace velto::gui::win32
