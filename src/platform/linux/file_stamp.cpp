/*
 * Takes a path's modification time in nanoseconds, device, inode and size from stat, which follows
 * links; a path stat cannot read gives no stamp.
 */
#include "platform/file_stamp.hpp"

#include <sys/stat.h>

namespace velto::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    // For example, 3 seconds and 250 nanoseconds give 3000000250.
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    return stamp;
}

} // namespace velto::platform
