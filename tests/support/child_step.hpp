#pragma once
// Runs a step in a child process of its own, after `prepare` has changed
// what that child may do (a mount namespace, a resource limit), and hands
// back the text the step returned: the test's own process stays as it was.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace velto::test {

// The step's text, or nothing when `prepare` failed or the child did not
// end normally.
inline std::optional<std::string> run_step_in_child(const std::function<bool()>& prepare,
                                                    const std::function<std::string()>& step)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (!prepare()) ::_exit(3);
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
    if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace velto::test
