#pragma once
// Runs a step in a child process that sees a small file system of its own
// over one folder, so a write past its size fails the way a full disk does
// (ENOSPC). The folder is a tmpfs mounted in a mount namespace of the
// child's own; anyone but root gets a user namespace first, where the
// system allows one.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/child_step.hpp"

namespace velto::test {

namespace full_folder_detail {

inline bool write_whole(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In the child: a namespace where it may mount, its own user mapped to
// root there so the files it makes have an owner.
inline bool enter_mount_namespace()
{
    if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_whole("/proc/self/setgroups", "deny") &&
           write_whole("/proc/self/uid_map", "0 " + uid + " 1") && write_whole("/proc/self/gid_map", "0 " + gid + " 1");
}

} // namespace full_folder_detail

// The text the step returned, or nothing when no such folder can be made.
inline std::optional<std::string> in_full_folder(const std::filesystem::path& folder, std::size_t bytes,
                                                 const std::function<std::string()>& step)
{
    const std::string options = "size=" + std::to_string(bytes);
    return run_step_in_child(
        [&] {
            return full_folder_detail::enter_mount_namespace() &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("velto-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        },
        step);
}

} // namespace velto::test
