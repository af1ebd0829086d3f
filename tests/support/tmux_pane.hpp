#pragma once
// One tmux server of its own with one session running a shell command, for
// tests that drive a terminal program from outside: keys in, screen out.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/run_program.hpp"
#include "support/wait_until.hpp"

namespace velto::test {

inline std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

inline std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class TmuxPane {
public:
    TmuxPane(const std::string& command, int cols, int rows)
        : tmux_(find_program("tmux")),
          socket_("velto-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(next_id_++)), target_("=pane:")
    {
        if (tmux_.empty()) return;
        run({"new-session", "-d", "-s", "pane", "-x", std::to_string(cols), "-y", std::to_string(rows), command});
    }
    ~TmuxPane()
    {
        if (!tmux_.empty()) run({"kill-server"});
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool available() const { return !tmux_.empty(); }

    std::string run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-L", socket_});
        ProgramOptions options;
        options.timeout = std::chrono::seconds(30);
        return run_program(tmux_, args, options).out;
    }
    // A tmux format of the pane, such as "#{alternate_on}".
    std::string format(const std::string& f) const { return trimmed(run({"display", "-p", "-t", target_, f})); }
    // Named keys ("Enter", "Escape", "DC") unless `literal`.
    void keys(const std::vector<std::string>& keys, bool literal = false) const
    {
        std::vector<std::string> args = {"send-keys", "-t", target_};
        if (literal) args.push_back("-l");
        args.insert(args.end(), keys.begin(), keys.end());
        run(args);
    }
    void type(const std::string& text) const { keys({text}, true); }
    // The visible screen; with `escapes`, colours and attributes as SGR sequences.
    std::string screen(bool escapes = false) const
    {
        std::vector<std::string> args = {"capture-pane", "-p", "-t", target_};
        if (escapes) args.insert(args.begin() + 2, "-e");
        return run(args);
    }
    bool shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        return wait_until([&] { return screen().find(text) != std::string::npos; }, limit);
    }
    // Waits for `text` to leave the screen: the sign that a key which closes
    // something was read, before a key that must not join it goes.
    bool shows_no(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        return wait_until([&] { return screen().find(text) == std::string::npos; }, limit);
    }
    // Waits until the program in the pane (in raw mode) has read all the
    // input sent to it so far, so that what is sent next comes in a read of
    // its own: tmux has written the input once it answers a later command,
    // and then the terminal's input queue empties as the program reads.
    bool input_read(std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        const std::string terminal = tty(); // answered after the input was written
        const int fd = ::open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool read = wait_until(
            [&] {
                int queued = 0;
                return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
            },
            limit);
        ::close(fd);
        return read;
    }
    void resize(int cols, int rows) const
    {
        run({"resize-window", "-t", target_, "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }
    std::string tty() const { return format("#{pane_tty}"); }

private:
    static inline std::atomic<int> next_id_{0};
    std::string tmux_;
    std::string socket_;
    std::string target_;
};

} // namespace velto::test
