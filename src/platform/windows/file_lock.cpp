#include "platform/file_lock.hpp"

#include "platform/windows/error_text.hpp"
#include "platform/windows/file_metadata.hpp"

#include <thread>

namespace velto::platform {
namespace {

// How often a lock with a deadline is tried again.
constexpr std::chrono::milliseconds kLockRetry{25};

} // namespace

Result<FileLock> FileLock::acquire_until(const std::filesystem::path& path,
                                         std::optional<std::chrono::steady_clock::time_point> deadline)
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
    // immediately" the call waits for the holder, with no end, so a
    // deadline tries it until then.
    const DWORD flags = deadline ? LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY : LOCKFILE_EXCLUSIVE_LOCK;
    for (;;) {
        OVERLAPPED first_byte{};
        if (::LockFileEx(handle.get(), flags, 0, 1, 0, &first_byte))
            return FileLock(reinterpret_cast<std::intptr_t>(handle.release()));
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION || !deadline) return Error(win::os_error_text(error));
        if (std::chrono::steady_clock::now() >= *deadline) return Error(std::string(kLockHeldElsewhere));
        std::this_thread::sleep_for(kLockRetry);
    }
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
