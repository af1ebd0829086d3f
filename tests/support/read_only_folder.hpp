#pragma once
// Runs a step in a child process that cannot write to one folder. Root
// ignores permission bits, so for root the folder becomes a read-only bind
// mount in a mount namespace of the child's own; anyone else gets the
// folder's write bits taken away for the step.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (root && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                     ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            ::_exit(3);
        const std::string text = step();
        const bool sent = ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    if (!root) ::chmod(folder.c_str(), before.st_mode & 07777);
    if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace velto::test
