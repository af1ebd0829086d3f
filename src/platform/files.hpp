#pragma once
// Whole-file reads and writes with the system's error texts.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace velto::platform {

// Far above any file we read whole (configuration, settings, registry): a
// larger one is refused rather than read until memory runs out.
inline constexpr std::size_t kMaxWholeFileSize = std::size_t{4} * 1024 * 1024;

// Reads the whole file as bytes. Only a regular file (links followed) is
// read: a folder, a fifo or a device is an error, and opening never waits
// for a writer. A file longer than `max_size` is an error too.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size = kMaxWholeFileSize);

// Replaces the file's content in one step: the text goes to a temporary file
// in the same folder, is flushed, and is renamed over the target, so a reader
// sees either the old or the new content, never a part. A symbolic link is
// followed: its target is replaced and the link stays. An existing file keeps
// its permission bits.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Copies a regular file the same way: the copy is renamed over `to` only
// once whole, so a copy cut short (a full disk) leaves nothing behind, and
// each failure is told in the system's own words.
Status copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

// True when a metadata query that follows symbolic links succeeds.
bool path_exists(const std::filesystem::path& path);

} // namespace velto::platform
