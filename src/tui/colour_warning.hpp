#pragma once
// The warning for terminals that do not say they show 24-bit colour.

#include <optional>
#include <string>

namespace velto::tui {

inline constexpr int kColourWarningPauseSeconds = 3;

// Reads an environment variable; nothing when it is unset.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> process_env(const char* name);

// The eight lines for standard error, or nothing when NO_COLOR is unset and
// COLORTERM is "truecolor" or "24bit".
std::optional<std::string> colour_warning(EnvLookup env = process_env);

} // namespace velto::tui
