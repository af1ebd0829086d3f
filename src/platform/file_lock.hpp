#pragma once
// An exclusive lock between processes, held on a lock file for as long as
// the object lives.

#include <filesystem>

#include "core/error.hpp"

namespace velto::platform {

class FileLock {
public:
    // Creates the lock file when missing (it is never removed: removing it
    // would let two holders lock two different files) and waits until no
    // other holder has it. The error carries the system's text.
    static Result<FileLock> acquire(const std::filesystem::path& lock_file);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int handle) : handle_(handle) {}
    int handle_ = -1;
};

} // namespace velto::platform
