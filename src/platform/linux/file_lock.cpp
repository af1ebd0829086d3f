#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace velto::platform {
namespace {

// How often a lock with a deadline is tried again.
constexpr std::chrono::milliseconds kLockRetry{25};

} // namespace

Result<FileLock> FileLock::acquire_until(const std::filesystem::path& path,
                                         std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // Read-only is enough for a lock, opens folders too and opens an existing
    // lock file where nothing new can be created; close-on-exec, so no child
    // started meanwhile keeps it held. O_CREAT only once the path is known
    // to be missing, since it fails on a folder.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags | O_CREAT, 0644);
    if (fd < 0) return Error(system_error_text(errno));
    // With a deadline the lock is tried until then: flock has no wait of
    // its own that ends.
    const int operation = deadline ? LOCK_EX | LOCK_NB : LOCK_EX;
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        const bool held = deadline && e == EWOULDBLOCK;
        if (held && std::chrono::steady_clock::now() < *deadline) {
            std::this_thread::sleep_for(kLockRetry);
            continue;
        }
        ::close(fd);
        if (held) return Error(std::string(kLockHeldElsewhere));
        return Error(system_error_text(e));
    }
    return FileLock(fd);
}

void FileLock::release()
{
    if (native_ >= 0) ::close(static_cast<int>(native_)); // closing the last descriptor drops the lock
    native_ = -1;
}

} // namespace velto::platform
