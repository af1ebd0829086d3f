#include "platform/program_search.hpp"

#include <vector>

namespace velto::platform {
namespace {

// What the system sets PATHEXT to; used when the variable is empty or unset.
constexpr std::string_view kDefaultExtensions = ".COM;.EXE;.BAT;.CMD";

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> split(std::string_view list)
{
    std::vector<std::string_view> parts;
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        parts.push_back(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return parts;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_case(std::string_view text, std::string_view end)
{
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (lower_ascii(text[text.size() - end.size() + i]) != lower_ascii(end[i])) return false;
    return true;
}

bool is_batch_file(std::string_view file)
{
    return ends_with_ignoring_case(file, ".bat") || ends_with_ignoring_case(file, ".cmd");
}

// A name with a folder or a drive in it is the caller's own choice of file.
bool has_folder_part(std::string_view program)
{
    for (const char c : program)
        if (is_separator(c) || c == ':') return true;
    return false;
}

bool has_extension(std::string_view program)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < program.size(); ++i)
        if (is_separator(program[i]) || program[i] == ':') start = i + 1;
    const std::size_t dot = program.find('.', start);
    return dot != std::string_view::npos && dot + 1 < program.size();
}

// C:\folder or \\server\share: a folder that does not depend on the current
// one (C:folder and \folder do).
bool is_absolute_folder(std::string_view folder)
{
    const bool drive_root = folder.size() >= 3 &&
                            ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
                            folder[1] == ':' && is_separator(folder[2]);
    const bool share = folder.size() >= 3 && is_separator(folder[0]) && is_separator(folder[1]);
    return drive_root || share;
}

// The files a name stands for, in the order they are tried.
std::vector<std::string> candidates(const std::string& base, std::string_view path_extensions)
{
    if (has_extension(base)) return {base};
    std::vector<std::string> files;
    for (const std::string_view extension : split(path_extensions.empty() ? kDefaultExtensions : path_extensions))
        if (!extension.empty()) files.push_back(base + std::string(extension));
    return files;
}

FoundProgram first_file(const std::vector<std::string>& files, const ProgramSearch& search)
{
    for (const std::string& file : files) {
        if (!search.is_file(file)) continue;
        if (is_batch_file(file)) return {FoundProgram::Kind::BatchFile, file};
        return {FoundProgram::Kind::Found, file};
    }
    return {};
}

} // namespace

FoundProgram find_windows_program(std::string_view program, const ProgramSearch& search)
{
    if (program.empty()) return {};
    const std::string name(program);
    if (is_batch_file(name)) return {FoundProgram::Kind::BatchFile, name};
    if (has_folder_part(name)) return first_file(candidates(name, search.path_extensions), search);
    for (std::string_view folder : split(search.path)) {
        // A folder may be written in quotes, for the command interpreter.
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        // "." or any relative folder would be the current folder again.
        if (!is_absolute_folder(folder)) continue;
        std::string base(folder);
        if (!is_separator(base.back())) base += '\\';
        base += name;
        if (FoundProgram found = first_file(candidates(base, search.path_extensions), search);
            found.kind != FoundProgram::Kind::NotFound)
            return found;
    }
    return {};
}

} // namespace velto::platform
