// What the lock does the same on every system; taking and dropping it is
// each system's own (platform/<system>/file_lock.cpp).
#include "platform/file_lock.hpp"

#include <utility>

namespace velto::platform {

FileLock::FileLock(FileLock&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

} // namespace velto::platform
