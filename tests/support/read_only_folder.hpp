#pragma once
// Runs a step in a child process that cannot write to one folder. Root
// ignores permission bits, so for root the folder becomes a read-only bind
// mount in a mount namespace of the child's own; anyone else gets the
// folder's write bits taken away for the step.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/child_step.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::test {

// The text the step returned, or nothing when no such folder can be made.
inline std::optional<std::string> in_read_only_folder(const std::filesystem::path& folder,
                                                      const std::function<std::string()>& step)
{
    struct stat before {};
    if (::stat(folder.c_str(), &before) != 0) return std::nullopt;
    const bool root = ::geteuid() == 0;
    if (!root && ::chmod(folder.c_str(), 0555) != 0) return std::nullopt;

    auto text = run_step_in_child(
        [&] {
            return !root ||
                   (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
        },
        step);
    if (!root) ::chmod(folder.c_str(), before.st_mode & 07777);
    return text;
}

} // namespace velto::test
