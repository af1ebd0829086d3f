/*
 * Judges from a file's name and first bytes whether the system can start it directly, and gives
 * the reason in words when it cannot. A case-blind suffix test serves both the Windows batch-file
 * check and the ".exe" stripping in name_from_file. On POSIX, the `#!` line's interpreter, as
 * script_interpreter extracts it, decides whether a script counts as runnable.
 */
#include "plugin/program_check.hpp"

#include <algorithm>
#include <cctype>

namespace velto {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    // Without this guard, `text.end() - suffix.size()` would point before the start of `text`.
    if (text.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

} // namespace

std::optional<std::string> script_interpreter(std::string_view head)
{
    if (!head.starts_with("#!")) return std::nullopt;
    // Keeps the first line after "#!" without its line feed, or the whole rest of `head` when it
    // has none: "#!/bin/sh -e\n" gives "/bin/sh -e".
    std::string_view line =
        head.substr(2, head.find('\n') == std::string_view::npos ? std::string_view::npos : head.find('\n') - 2);
    // '\r' counts as blank so a CRLF line end never becomes part of the interpreter's name.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    std::size_t end = 0;
    while (end < line.size() && !blank(line[end])) ++end;
    // A "#!" followed only by blanks, or by nothing, names no interpreter.
    if (end == 0) return std::nullopt;
    return std::string(line.substr(0, end));
}

std::optional<std::string> unrunnable_reason(std::string_view file_name, std::string_view head, ProgramSystem system)
{
    // Checked first, on either system: an empty head can match no signature.
    if (head.empty()) return "the file is empty";
    if (system == ProgramSystem::Windows) {
        // The name is tested before the contents, so a batch file is refused even if its bytes
        // begin with "MZ".
        if (ends_with_ignoring_case(file_name, ".bat") || ends_with_ignoring_case(file_name, ".cmd"))
            return "a batch file runs only through cmd.exe; a plugin must be a program (.exe)";
        if (!head.starts_with("MZ")) return "it is not a Windows program (an .exe image)";
        return std::nullopt;
    }
    if (head.starts_with("\x7f"
                         "ELF"))
        return std::nullopt;
    if (head.starts_with("#!")) {
        if (!script_interpreter(head)) return "its first line starts with #! but names no interpreter";
        return std::nullopt;
    }
    return "it is neither an executable (ELF) nor a script whose first line names its interpreter (#!)";
}

std::string name_from_file(std::string_view file_name)
{
    // The `> 4` keeps a file named only ".exe" as it is; "Tool.EXE" becomes "Tool".
    if (file_name.size() > 4 && ends_with_ignoring_case(file_name, ".exe")) file_name.remove_suffix(4);
    return std::string(file_name);
}

} // namespace velto
