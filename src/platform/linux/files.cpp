#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/fd_read.hpp"
#include "platform/random.hpp"

namespace velto::platform {
namespace {

using linux_fd::UniqueFd;

Error errno_error() { return Error(system_error_text(errno)); }

Error too_large(std::size_t max_size)
{
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    if (max_size % kMiB == 0) return Error(fmt::format("file is larger than {} MiB", max_size / kMiB));
    return Error(fmt::format("file is larger than {} bytes", max_size));
}

Status write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The file a path finally names: every symbolic link followed, a relative
// target taken from its link's folder. A path that does not exist is its own
// answer (a link to a missing file gives that file).
Result<std::filesystem::path> final_target(std::filesystem::path path)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return Error(system_error_text(ec.value()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Error(system_error_text(ELOOP));
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size)
{
    // Without O_NONBLOCK, opening a fifo waits for a writer, for ever.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno_error();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno_error();
    if (S_ISDIR(info.st_mode)) return Error(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return Error("not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > max_size) return too_large(max_size);

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) break;
        // The file may grow while it is read, and kernel files report no size.
        if (content.size() + static_cast<std::size_t>(n) > max_size) return too_large(max_size);
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content)
{
    // A file kept elsewhere (a dotfiles folder) behind a link stays there and
    // the link stays a link: the rename happens beside the link's target.
    auto resolved = final_target(path);
    if (!resolved) return std::move(resolved).error();
    const std::filesystem::path& target = *resolved;

    unsigned char tag[6];
    if (Status s = random_bytes(tag, sizeof tag); !s) return s;
    std::string suffix = ".tmp-";
    for (unsigned char b : tag) suffix += "0123456789abcdef"[b & 0xF];
    std::filesystem::path temporary = target;
    temporary += suffix;

    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return errno_error();
    Status written;
    // The replacement keeps the permissions of the file it replaces (a
    // private 0600 file stays private).
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        written = errno_error();
    if (written) written = write_all(fd.get(), content);
    if (written && ::fsync(fd.get()) != 0) written = errno_error();
    if (::close(fd.release()) != 0 && written) written = errno_error();
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = errno_error();
    if (!written) ::unlink(temporary.c_str());
    return written;
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace velto::platform
