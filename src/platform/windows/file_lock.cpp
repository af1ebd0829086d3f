#include "platform/file_lock.hpp"

#include <utility>

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path&) { return unsupported(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() { fd_ = -1; }

} // namespace velto::platform
