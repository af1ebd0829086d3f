#pragma once
// An exclusive lock on an existing file or folder, between programs and
// between threads of one program: held from `acquire` until the lock is
// destroyed. The system drops it when the process ends, however it ends,
// so a crashed holder never leaves it taken.

#include <filesystem>

#include "core/error.hpp"

namespace velto::platform {

class FileLock {
public:
    // Waits until no one else holds the lock on `path`. Fails with the
    // system's error when the path cannot be opened.
    static Result<FileLock> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    void release();

    int fd_ = -1;
};

} // namespace velto::platform
