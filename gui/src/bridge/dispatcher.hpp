#pragma once
// Selects a command by its exact name and runs it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/commands.hpp"

namespace velto::gui {

// False when `name` is none of the 23 commands (nothing runs and the reply
// is not called; the bridge answers "Command {} not found"). Error answers
// are cut to kLongestErrorAnswer.
bool dispatch_command(CommandContext& context, std::string_view name, const CommandArgs& args, const Reply& reply);

// The names of the commands, in the order of the table.
std::vector<std::string_view> command_names();

// The answer for a name that is no command.
CommandAnswer command_not_found(std::string_view name);

// An error text as the page receives it: one longer than this keeps its
// beginning and its end (the outer message and the system's cause) and
// drops the middle, where a quoted argument of megabytes would stand.
inline constexpr std::size_t kLongestErrorAnswer = 1024;
std::string shortened_error_text(std::string_view text);

} // namespace velto::gui
