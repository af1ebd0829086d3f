#pragma once
// What the Windows files layer shares: a handle closed when it goes, the
// system's error texts, and opening a path only to ask about it.

#include <filesystem>
#include <string>
#include <utility>

#include <windows.h>

#include "core/error.hpp"

namespace velto::platform::windows {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // False with the system's error code kept when closing failed.
    bool close()
    {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// "<the system's message> (os error <code>)", the message as UTF-8.
inline std::string os_error_text(DWORD code) { return system_error_text(static_cast<int>(code)); }

inline Error last_os_error() { return Error(os_error_text(::GetLastError())); }

// Opens `path` (links followed, folders too) with no access to its content:
// enough for its metadata, and never refused because another program holds
// the file open without sharing.
inline FileHandle open_for_metadata(const std::filesystem::path& path)
{
    return FileHandle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace velto::platform::windows
