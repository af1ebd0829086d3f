#include "tui/cli.hpp"

namespace velto::tui {

Cli parse_command_line(int, char**) { return {}; }

} // namespace velto::tui
