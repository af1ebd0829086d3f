#include "platform/linux/fd_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velto::platform::linux_fd {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

UniqueFd open_dir_at(int dir_fd, const char* path)
{
    return UniqueFd(::openat(dir_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {

bool read_at(int dir_fd, const char* path, std::string& out, bool short_read_ends)
{
    out.clear();
    UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    if (out.capacity() < 4096) out.reserve(4096);
    std::size_t size = 0;
    for (;;) {
        if (size == out.capacity()) out.reserve(out.capacity() * 2);
        out.resize(out.capacity());
        ssize_t n = ::read(fd.get(), out.data() + size, out.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            out.clear();
            errno = saved;
            return false;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (short_read_ends && size < out.size()) break;
    }
    out.resize(size);
    return true;
}

} // namespace

bool read_file_at(int dir_fd, const char* path, std::string& out)
{
    return read_at(dir_fd, path, out, false);
}

bool read_record_at(int dir_fd, const char* path, std::string& out)
{
    return read_at(dir_fd, path, out, true);
}

std::optional<std::string> read_link_at(int dir_fd, const char* path)
{
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(dir_fd, path, target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= 65536) return std::nullopt;
        target.resize(target.size() * 2);
    }
}

std::optional<std::string> read_line_at(int dir_fd, const char* path)
{
    std::string text;
    if (!read_file_at(dir_fd, path, text)) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

} // namespace velto::platform::linux_fd
