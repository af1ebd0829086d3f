#pragma once
// Real processes that have ended and are never reaped, under a running
// parent. ZombieChild: a child started here (as a plugin is) runs `sh`,
// which starts a job and then becomes `sleep`, which never waits for it; the
// job ends once it sees that.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/linux/fd_read.hpp"
#include "platform/linux/proc_parse.hpp"
#include "platform/process.hpp"
#include "platform/process_kill.hpp"
#include "support/process_state.hpp"
#include "support/sleeping_child.hpp"
#include "support/wait_until.hpp"

namespace velto::test {

struct ZombieChild {
    platform::ChildProcess parent; // `sleep`, once it has exec'd
    platform::ProcessIdentity zombie;

    static ZombieChild start()
    {
        using namespace std::chrono_literals;
        // The job ends only once its parent is `sleep`, so no shell can reap it.
        auto parent = platform::ChildProcess::spawn(
            "sh", {"-c", R"(parent=$$; sh -c "while [ \"\$(cat /proc/$parent/comm)\" != sleep ]; do sleep 0.01; done" )"
                         R"(& echo $!; exec sleep 60)"});
        if (!parent) throw std::runtime_error(parent.error().full());
        char line[32] = {};
        const auto read = parent->read_output(line, sizeof line - 1, std::chrono::steady_clock::now() + 20s);
        if (read.kind != platform::ReadResult::Kind::Data) throw std::runtime_error("no pid from the zombie's parent");
        const int pid = std::stoi(line);
        if (!wait_until([&] {
                const auto stat = proc_stat(pid);
                return stat && stat->state == 'Z';
            }))
            throw std::runtime_error("the job never became a zombie");
        std::string text;
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        if (!platform::linux_fd::read_record_at(AT_FDCWD, path.c_str(), text))
            throw std::runtime_error("the zombie's stat cannot be read");
        const auto stat = platform::linux_proc::parse_pid_stat(text);
        if (!stat) throw std::runtime_error("the zombie's stat does not parse");
        return {std::move(*parent), {static_cast<std::uint32_t>(pid), std::string(stat->comm), stat->start_time}};
    }
};

// A running `sleep` whose parent never waits for it, with the row a
// snapshot shows for it while it runs: the shell that starts it becomes
// `sleep` itself. Once end() has ended it, it stays a zombie.
struct UnreapedChild {
    platform::ChildProcess parent; // `sleep`, once it has exec'd
    ProcessStats row;

    static UnreapedChild start()
    {
        using namespace std::chrono_literals;
        auto parent = platform::ChildProcess::spawn("sh", {"-c", "sleep 60 & echo $!; exec sleep 61"});
        if (!parent) throw std::runtime_error(parent.error().full());
        char line[32] = {};
        const auto read = parent->read_output(line, sizeof line - 1, std::chrono::steady_clock::now() + 20s);
        if (read.kind != platform::ReadResult::Kind::Data) throw std::runtime_error("no pid from the child's parent");
        const int pid = std::stoi(line);
        // Only `sleep` never waits: a shell might still reap its job.
        const std::string parent_comm = "/proc/" + std::to_string(parent->pid()) + "/comm";
        if (!wait_until([&] { return read_text(parent_comm) == "sleep\n"; }))
            throw std::runtime_error("the child's parent never became sleep");
        const auto entry = sampled_entry(static_cast<std::uint32_t>(pid), "sleep");
        if (!entry) throw std::runtime_error("the child never showed up in the process table");
        ProcessStats row;
        row.pid = entry->pid;
        row.name = entry->name;
        row.start_time = entry->start_time;
        return {std::move(*parent), row};
    }

    platform::ProcessIdentity identity() const { return {row.pid, row.name, row.start_time}; }

    // Ends it, and returns once it is a zombie.
    void end() const
    {
        const int pid = static_cast<int>(row.pid);
        if (::kill(pid, SIGKILL) != 0) throw std::runtime_error("the child could not be ended");
        if (!wait_until([&] {
                const auto stat = proc_stat(pid);
                return stat && stat->state == 'Z';
            }))
            throw std::runtime_error("the ended child never became a zombie");
    }
};

} // namespace velto::test
