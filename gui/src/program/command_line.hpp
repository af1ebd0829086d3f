#pragma once
// What velto-gui answers on its command line by itself, before anything
// starts: its version and its help, as velto-tui gives them. Every other
// argument is left to the start (a second launch hands its arguments over).

#include <optional>
#include <span>
#include <string>

namespace velto::gui {

struct CommandLineAnswer {
    std::string text; // for standard output
    int exit_status = 0;
};

// `args` without the program's own name. Nothing when the program is to
// start as usual.
std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string> args);

} // namespace velto::gui
