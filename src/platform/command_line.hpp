#pragma once
// The one line of text a Windows program receives in place of an argument
// vector. Built by the rules the system's parser (CommandLineToArgvW, and the
// C runtime's start-up code) reads it back with, so each argument arrives as
// it was given: blanks, double quotes, backslashes before a quote or at the
// end of a quoted argument, and empty arguments. Pure text work, compiled on
// every system so its cases are checked everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

// The program's name, always quoted (the parser reads it to the next
// double quote, without escapes), then each argument after a blank.
// Empty when it cannot be written: a double quote in the program's name
// (no file name holds one) or a NUL character anywhere.
std::optional<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

} // namespace velto::platform
