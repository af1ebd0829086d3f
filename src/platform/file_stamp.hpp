#pragma once
// What identifies one version of a file for change detection.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velto::platform {

// The modification time alone misses a rewrite within the file system's
// timestamp granularity; a replaced file also gets a new inode, so both count.
struct FileStamp {
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

// Absent when the file's metadata cannot be queried (it is missing, say).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

} // namespace velto::platform
