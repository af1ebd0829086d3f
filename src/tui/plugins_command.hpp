#pragma once
// The `plugins` subcommand: one registry action, its report on standard
// output, an "error: ..." line on standard error when it fails.

#include <ostream>

#include "tui/cli.hpp"

namespace velto::tui {

// Returns the process's exit code: 0, or 1 after the error line.
int run_plugins_command(const PluginsAction& action);
int run_plugins_command(const PluginsAction& action, std::ostream& out, std::ostream& err);

} // namespace velto::tui
