#pragma once
// The texts Velto shows for the system errors tests provoke, as
// "<the system's words> (os error <code>)". Linux words them the same way
// everywhere; Windows in the user's language (and wine in its own), so there
// the words come from the system and the code is what the test fixes.

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/error_text.hpp"
#else
#include <cerrno>
#endif

namespace velto::test {

#ifdef _WIN32
// Opening a path whose file is not there.
inline std::string missing_file_error() { return platform::win::os_error_text(ERROR_FILE_NOT_FOUND); }
// Reading a folder as a file.
inline std::string is_a_directory_error() { return platform::win::os_error_text(ERROR_DIRECTORY); }
// Loading a library by a path where there is none.
inline std::string missing_library_error() { return platform::win::os_error_text(ERROR_MOD_NOT_FOUND); }
// Creating a folder below a file.
inline std::string not_a_directory_error() { return platform::win::os_error_text(ERROR_PATH_NOT_FOUND); }
// Writing to a pipe whose reader has gone: the code, and its text.
inline constexpr int kBrokenPipeCode = ERROR_NO_DATA;
inline std::string broken_pipe_error() { return platform::win::os_error_text(ERROR_NO_DATA); }
#else
inline std::string missing_file_error() { return "No such file or directory (os error 2)"; }
inline std::string is_a_directory_error() { return "Is a directory (os error 21)"; }
// The loader words it without the code.
inline std::string missing_library_error() { return "No such file or directory"; }
inline std::string not_a_directory_error() { return "Not a directory (os error 20)"; }
inline constexpr int kBrokenPipeCode = EPIPE;
inline std::string broken_pipe_error() { return "Broken pipe (os error 32)"; }
#endif

} // namespace velto::test
