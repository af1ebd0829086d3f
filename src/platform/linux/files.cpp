#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/random.hpp"

namespace velto::platform {
namespace {

Error errno_error() { return Error(system_error_text(errno)); }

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

} // namespace

Result<std::string> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error(system_error_text(EISDIR));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            Error e = errno_error();
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content)
{
    unsigned char tag[6];
    if (Status s = random_bytes(tag, sizeof tag); !s) return s;
    std::string suffix = ".tmp-";
    for (unsigned char b : tag) suffix += "0123456789abcdef"[b & 0xF];
    std::filesystem::path temporary = path;
    temporary += suffix;

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    Status written = write_all(fd, content);
    if (written && ::fsync(fd) != 0) written = errno_error();
    if (::close(fd) != 0 && written) written = errno_error();
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = errno_error();
    if (!written) ::unlink(temporary.c_str());
    return written;
}

bool path_exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace velto::platform
