#pragma once
// An exclusive lock between programs and between threads of one program,
// held from `acquire` until the lock is destroyed. The system drops it when
// the process ends, however it ends, so a crashed holder never leaves it
// taken.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace velto::platform {

// The error of a lock whose wait ran out.
inline constexpr std::string_view kLockHeldElsewhere = "held by another program";

class FileLock {
public:
    // Locks `path`, a folder or a file; a missing file is created (and never
    // removed: removing it would let two holders lock two different files).
    // Waits until no one else holds it. The error carries the system's text.
    // Windows locks only ranges of files: a folder is locked through the
    // file ".lock" in it, made the same way.
    static Result<FileLock> acquire(const std::filesystem::path& path) { return acquire_until(path, std::nullopt); }
    // The same, but waits at most `wait`: then an error that says the lock
    // is held by someone else.
    static Result<FileLock> acquire(const std::filesystem::path& path, std::chrono::milliseconds wait)
    {
        return acquire_until(path, std::chrono::steady_clock::now() + wait);
    }

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    static Result<FileLock> acquire_until(const std::filesystem::path& path,
                                          std::optional<std::chrono::steady_clock::time_point> deadline);
    explicit FileLock(std::intptr_t native) : native_(native) {}
    void release();

    // The descriptor, or on Windows the handle; -1 when there is none.
    std::intptr_t native_ = -1;
};

} // namespace velto::platform
