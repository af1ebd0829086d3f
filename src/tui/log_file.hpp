#pragma once
// Where the terminal program's log records go while its interface owns the
// terminal: a file under the user's state folder, never the screen.

#include <filesystem>

#include "core/error.hpp"

namespace velto::tui {

// $XDG_STATE_HOME/velto/velto.log (or ~/.local/state/velto/velto.log); on
// Windows %LOCALAPPDATA%\velto\velto.log.
Result<std::filesystem::path> log_file_path();

// From now on every log record is appended to log_file_path(), its folder
// made when missing. On an error records are dropped instead: they never go
// to the terminal.
Result<std::filesystem::path> log_to_state_file();

} // namespace velto::tui
