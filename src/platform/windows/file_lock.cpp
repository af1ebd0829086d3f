#include "platform/file_lock.hpp"

#include "platform/windows/error_text.hpp"
#include "platform/windows/file_metadata.hpp"

namespace velto::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path)
{
    std::filesystem::path file = path;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) file /= L".lock";
    // Read access is all a lock needs; sharing everything, so the lock file
    // never stands in the way of anyone but another lock. Not inherited, so
    // no child started meanwhile keeps it held.
    win::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return win::last_os_error();
    // The first byte, whether or not the file has one; without "fail
    // immediately" the call waits for the holder.
    OVERLAPPED first_byte{};
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first_byte)) return win::last_os_error();
    return FileLock(reinterpret_cast<std::intptr_t>(handle.release()));
}

void FileLock::release()
{
    if (native_ == -1) return;
    const win::Handle handle(reinterpret_cast<HANDLE>(native_));
    OVERLAPPED first_byte{};
    ::UnlockFileEx(handle.get(), 0, 1, 0, &first_byte);
    native_ = -1;
}

} // namespace velto::platform
