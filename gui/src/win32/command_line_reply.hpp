#pragma once
// velto-gui.exe's own answers on its command line (version, help), written
// where the one who started it reads them. A window program has no console
// of its own: the text goes to the standard output it was given when that
// is redirected, else to the console of the program that started it.

#include <optional>
#include <string>
#include <vector>

namespace velto::gui::win32 {

// The exit status once the program has answered `args` (without its own
// name) by itself; nothing when it is to start as usual.
std::optional<int> answer_command_line(const std::vector<std::string>& args);

} // namespace velto::gui::win32
