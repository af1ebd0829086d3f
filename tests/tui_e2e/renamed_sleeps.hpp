#pragma once
// Copies of sleep under names of their own, for end-to-end tests that find
// processes by name on the screen and kill them.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"
#include "support/wait_until.hpp"

namespace velto {

// A copy of sleep under a name of its own, started `count` times.
class RenamedSleeps {
public:
    explicit RenamedSleeps(const std::string& name, std::size_t count = 2) : name_(name), pids_(count, -1)
    {
        const auto program = dir_ / name;
        std::filesystem::copy_file("/bin/sleep", program);
        for (pid_t& pid : pids_) {
            pid = ::fork();
            if (pid == 0) {
                ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
        }
        // Until its exec a child carries this program's name: a key pressed
        // before the list shows every copy would land on a shorter list.
        for (const pid_t pid : pids_) {
            const auto comm = std::filesystem::path("/proc") / std::to_string(pid) / "comm";
            EXPECT_TRUE(test::wait_until([&] { return test::read_text(comm) == name.substr(0, 15) + "\n"; }))
                << "pid " << pid << " never became " << name;
        }
    }
    ~RenamedSleeps()
    {
        for (pid_t pid : pids_) {
            if (pid <= 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    RenamedSleeps(const RenamedSleeps&) = delete;
    RenamedSleeps& operator=(const RenamedSleeps&) = delete;
    const std::string& name() const { return name_; }
    const std::vector<pid_t>& pids() const { return pids_; }

    // Whether the process ended by SIGKILL; reaps it.
    bool killed(std::size_t index)
    {
        int status = 0;
        const bool ended = test::wait_until([&] { return ::waitpid(pids_[index], &status, WNOHANG) == pids_[index]; });
        if (!ended) return false;
        pids_[index] = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    bool running(std::size_t index) const { return ::waitpid(pids_[index], nullptr, WNOHANG) == 0; }

private:
    test::TempDir dir_;
    std::string name_;
    std::vector<pid_t> pids_;
};

// Whether the screen comes to list every copy of `sleeps` by its pid.
inline ::testing::AssertionResult lists_every(const test::TmuxPane& pane, const RenamedSleeps& sleeps)
{
    for (pid_t pid : sleeps.pids())
        if (!pane.shows(" " + std::to_string(pid) + " ")) return ::testing::AssertionFailure() << "pid " << pid;
    return ::testing::AssertionSuccess();
}

} // namespace velto
