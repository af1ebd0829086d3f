#pragma once
// Whole-file reads and writes with the system's error texts.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace velto::platform {

// Reads the whole file as bytes. Folders and unreadable files are errors.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content in one step: the text goes to a temporary file
// in the same folder, is flushed, and is renamed over the target, so a reader
// sees either the old or the new content, never a part.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// True when a metadata query that follows symbolic links succeeds.
bool path_exists(const std::filesystem::path& path);

} // namespace velto::platform
