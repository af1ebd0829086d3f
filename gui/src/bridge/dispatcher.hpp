#pragma once
// Selects a command by its exact name and runs it.

#include <string_view>

#include "bridge/commands.hpp"

namespace velto::gui {

// False when `name` is none of the 23 commands (nothing runs and the reply
// is not called; the bridge answers "Command {} not found").
bool dispatch_command(CommandContext& context, std::string_view name, const CommandArgs& args, const Reply& reply);

// The answer for a name that is no command.
CommandAnswer command_not_found(std::string_view name);

} // namespace velto::gui
