#pragma once
// What velto-gui answers on its command line by itself, before anything
// starts: its version and its help, as velto-tui gives them, and an option
// it does not know, refused with its usage. Every other argument is left to
// the start (a second launch hands its arguments over).

#include <optional>
#include <span>
#include <string>

namespace velto::gui {

struct CommandLineAnswer {
    std::string text; // for standard output, or standard error when refused
    int exit_status = 0;
    bool refused = false;
};

// The exit status of a command line refused.
inline constexpr int kUsageStatus = 2;

// `args` without the program's own name. Nothing when the program is to
// start as usual.
std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string> args);

} // namespace velto::gui
