#include "platform/command_line.hpp"

namespace velto::platform {
namespace {

bool needs_quotes(std::string_view argument)
{
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// One argument after the program's name, quoted only when it must be.
void append_quoted_argument(std::string& line, std::string_view argument)
{
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a double quote: there each one is
        // doubled, and the quote itself escaped.
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows: the backslashes before it are doubled too.
    line.append(backslashes * 2, '\\');
    line += '"';
}

} // namespace

std::optional<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args)
{
    if (program.find('"') != std::string_view::npos || program.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& arg : args) {
        if (arg.find('\0') != std::string::npos) return std::nullopt;
        line += ' ';
        append_quoted_argument(line, arg);
    }
    return line;
}

} // namespace velto::platform
