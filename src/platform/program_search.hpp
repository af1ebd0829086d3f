#pragma once
// Which file a Windows child is started from, found here rather than by the
// system's own search, which looks in the program's folder and the current
// folder before PATH: a file planted in either would run in place of the
// one meant. A name with a folder part is taken as it is written; a bare
// name is looked for only in PATH's absolute folders. A name without an
// extension is tried with each of PATHEXT's, in order. Batch files are
// refused: they run only through cmd.exe, which reads a command line by
// rules of its own. Pure text work, compiled on every system so its cases
// are checked everywhere.

#include <functional>
#include <string>
#include <string_view>

namespace velto::platform {

struct ProgramSearch {
    std::string_view path;            // the PATH variable: folders separated by ';'
    std::string_view path_extensions; // PATHEXT; when empty, the system's default
    // Whether a regular file (not a folder) is at that path.
    std::function<bool(const std::string&)> is_file;
};

struct FoundProgram {
    enum class Kind { Found, NotFound, BatchFile };
    Kind kind = Kind::NotFound;
    std::string file; // the program's file (Found), or the batch file (BatchFile)
};

FoundProgram find_windows_program(std::string_view program, const ProgramSearch& search);

} // namespace velto::platform
