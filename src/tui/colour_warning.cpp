/*
 * Decides what the program prints about colour before the full screen starts, from the console's
 * own report and, for a terminal, from three environment variables read through a lookup that can
 * be replaced. colour_notice picks the case, and colour_warning builds the warning text after
 * which the start pauses.
 */
#include "tui/colour_warning.hpp"

#include <cstdlib>

#include "core/unicode.hpp"

namespace velto::tui {

std::optional<std::string> process_env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> colour_warning(EnvLookup env)
{
    // Only an exact, case-sensitive match counts: COLORTERM=TrueColor, or a value that is not
    // valid UTF-8, still brings the warning.
    const auto colorterm = env("COLORTERM");
    const bool truecolor =
        colorterm && is_valid_utf8(*colorterm) && (*colorterm == "truecolor" || *colorterm == "24bit");
    // NO_COLOR being set at all, with any value, brings the warning even when COLORTERM claims
    // truecolor.
    if (!env("NO_COLOR") && truecolor) return std::nullopt;

    auto program = env("TERM_PROGRAM");
    // An unset TERM_PROGRAM, or one that is not valid UTF-8, is shown as "unknown".
    const std::string terminal = program && is_valid_utf8(*program) ? *program : "unknown";
    return "\n"
           "\x1b[33m! Velto: terminal '" +
           terminal +
           "' does not advertise truecolor (COLORTERM unset).\x1b[0m\n"
           "\x1b[33m  The trading-terminal palette uses 24-bit RGB; without it, panel\n"
           "  backgrounds will render as miscolored blocks (Apple Terminal.app is the\n"
           "  most common case). For correct rendering, run velto-tui in iTerm2,\n"
           "  WezTerm, Ghostty, Alacritty, or Kitty.\x1b[0m\n"
           "\n"
           "  Starting anyway in 3 seconds — press Ctrl+C to abort.\n";
}

std::optional<ColourNotice> colour_notice(platform::ConsoleColour colour, EnvLookup env)
{
    switch (colour) {
    case platform::ConsoleColour::TerminalSays:
        if (auto warning = colour_warning(env)) return ColourNotice{.text = std::move(*warning), .pause = true};
        return std::nullopt;
    case platform::ConsoleColour::TrueColour: return std::nullopt;
    case platform::ConsoleColour::NoSequences:
        return ColourNotice{.text = "velto-tui: " + std::string(platform::kConsoleWithoutSequences) + ".\n",
                            .fatal = true};
    }
    return std::nullopt;
}

} // namespace velto::tui
