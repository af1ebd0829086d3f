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

UniqueFd open_file_at(int dir_fd, const char* path)
{
    return UniqueFd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

bool read_file_at(int dir_fd, const char* path, std::string& out)
{
    out.clear();
    UniqueFd fd = open_file_at(dir_fd, path);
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
    }
    out.resize(size);
    return true;
}

std::optional<std::string_view> reread_record(int fd, std::string& buffer)
{
    if (buffer.size() < 1024) buffer.resize(1024);
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string_view(buffer.data(), static_cast<std::size_t>(n));
        // A full buffer may hold only the start of the record: read it again
        // whole, since the kernel makes the text anew for each read.
        buffer.resize(buffer.size() * 2);
    }
}

bool read_record_at(int dir_fd, const char* path, std::string& out)
{
    UniqueFd fd = open_file_at(dir_fd, path);
    if (!fd) return false;
    std::optional<std::string_view> text = reread_record(fd.get(), out);
    if (!text) return false;
    out.resize(text->size());
    return true;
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
