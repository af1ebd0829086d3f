/*
 * Wraps POSIX file calls in the platform's Result and Status types. FileReader opens only regular
 * files and reads with retries. final_target follows a chain of symbolic links. ReplacementFile
 * creates a new file carrying the permission bits of a given target, then writes and syncs it.
 * replace_file renames one path over another. Both classes own a descriptor in native_, where -1
 * marks a moved-from or closed object, and every failure becomes an Error built from errno's text.
 */
#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/native/files.hpp"

namespace velto::platform {
namespace native {
namespace {

// Must run straight after the failing call, before anything else can overwrite errno.
Error errno_error() { return Error(system_error_text(errno)); }

int fd_of(std::intptr_t native) { return static_cast<int>(native); }

} // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path)
{
    // Without O_NONBLOCK, opening a fifo waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno_error();
    // Made before the checks so that each early return below closes the descriptor through the
    // destructor.
    FileReader file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno_error();
    if (S_ISDIR(info.st_mode)) return Error(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return Error("not a regular file");
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

// The source is left holding -1, so its destructor closes nothing and the descriptor is closed
// once.
FileReader::FileReader(FileReader&& other) noexcept : native_(std::exchange(other.native_, -1)), size_(other.size_) {}

FileReader::~FileReader()
{
    if (native_ >= 0) ::close(fd_of(native_));
}

// Returns the byte count of one successful read, which may be below capacity; 0 means end of file.
Result<std::size_t> FileReader::read(char* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t n = ::read(fd_of(native_), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return errno_error();
    }
}

Result<std::filesystem::path> final_target(const std::filesystem::path& start)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    std::filesystem::path path = start;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        // Stops at the first path that is not a link, including one that does not exist, so a
        // dangling link yields its missing target rather than an error.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return Error(system_error_text(ec.value()));
        // A relative target is taken from its link's folder.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    // Forty links in a row, such as a link pointing at itself, end with ELOOP.
    return Error(system_error_text(ELOOP));
}

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& path, const std::filesystem::path& target)
{
    // O_EXCL makes creation fail if anything already exists at path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    ReplacementFile file(fd);
    // A private 0600 file stays private.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        // errno is taken before close and unlink can change it, and the half-made file is then
        // removed.
        Error error = errno_error();
        (void)file.close();
        remove_file(path);
        return error;
    }
    return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

ReplacementFile::~ReplacementFile() { (void)close(); }

Status ReplacementFile::write(std::string_view content)
{
    // write may take only part of the text; the loop drops what was written and retries the rest,
    // and also retries on EINTR.
    while (!content.empty()) {
        const ssize_t n = ::write(fd_of(native_), content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status ReplacementFile::flush()
{
    if (::fsync(fd_of(native_)) != 0) return errno_error();
    return {};
}

Status ReplacementFile::close()
{
    if (native_ < 0) return {};
    // native_ becomes -1 before close runs, so even a failing close is not repeated by the
    // destructor.
    if (::close(fd_of(std::exchange(native_, -1))) != 0) return errno_error();
    return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // rename replaces an existing `to` in one step within one filesystem; across filesystems it
    // fails with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
}

void remove_file(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

} // namespace native

bool path_exists(const std::filesystem::path& path)
{
    struct stat info {};
    // stat follows links, so a dangling link counts as absent, as does any path stat fails on.
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace velto::platform
