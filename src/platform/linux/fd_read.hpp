#pragma once
// Small reads relative to an open directory, as /proc and /sys want them:
// a process's files read through one handle on its folder all belong to the
// same process, even when its id is reused meanwhile.

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform::linux_fd {

// An owned file descriptor; -1 when empty.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens a folder relative to `dir_fd` (an absolute path ignores it).
UniqueFd open_dir_at(int dir_fd, const char* path);

// Replaces `out` with the whole file, read until the end; false (errno set)
// when it cannot be opened or read. `out` keeps its capacity, so a reused
// buffer allocates once.
bool read_file_at(int dir_fd, const char* path, std::string& out);

// Opens a file for reading relative to `dir_fd`; close-on-exec.
UniqueFd open_file_at(int dir_fd, const char* path);

// What one read from offset 0 of `fd` gives, for a file the kernel writes
// out in one piece, such as a process's stat: its text is made anew by every
// read from the start, so a descriptor kept open reads the current figures
// without a new open. The text lies in `buffer`, which only ever grows and is
// never cleared, so the reads of every cycle reuse it as it is. Nothing
// (errno set) when the read fails; a process's file then says ESRCH once that
// process has ended. Tables of many records (cpuinfo, mountinfo, diskstats,
// net/dev) come about a page per read and need read_file_at.
std::optional<std::string_view> reread_record(int fd, std::string& buffer);

// Opens such a one-piece file and replaces `out` with it; false (errno set)
// when it cannot be opened or read.
bool read_record_at(int dir_fd, const char* path, std::string& out);

// The target of a symbolic link; nothing when it is not one or is unreadable.
std::optional<std::string> read_link_at(int dir_fd, const char* path);

// A one-line sysfs value without its trailing line feed.
std::optional<std::string> read_line_at(int dir_fd, const char* path);

} // namespace velto::platform::linux_fd
