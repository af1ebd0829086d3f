#pragma once
// The warning for terminals that do not say they show 24-bit colour.

#include <optional>
#include <string>

#include "platform/console.hpp"

namespace velto::tui {

inline constexpr int kColourWarningPauseSeconds = 3;

// Reads an environment variable; nothing when it is unset.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> process_env(const char* name);

// The eight lines for standard error, or nothing when NO_COLOR is unset and
// COLORTERM is "truecolor" or "24bit".
std::optional<std::string> colour_warning(EnvLookup env = process_env);

// What the start tells about colour before the full screen.
struct ColourNotice {
    std::string text;   // for standard error
    bool pause = false; // the start waits kColourWarningPauseSeconds after it
    bool fatal = false; // the full screen cannot start here: the program ends
};

// By what the console says of itself: a terminal's environment as
// colour_warning reads it; a console whose virtual-terminal output can be
// switched on shows 24-bit colour, and nothing is said; one that cannot act
// on escape sequences gets plain words on what to use instead.
std::optional<ColourNotice> colour_notice(platform::ConsoleColour colour, EnvLookup env = process_env);

} // namespace velto::tui
