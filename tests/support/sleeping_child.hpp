#pragma once
// A real child that only sleeps and the row the sampler shows for it, for
// the tests that kill processes: `sleep` on Linux; on Windows, which has no
// such program, the test plugin in its mode that sleeps and reads nothing.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/snapshot.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"

namespace velto::test {

// The process table's entry for `pid`, once its name is `name` (a child shows
// its parent's name until its exec); empty `name` takes any.
inline std::optional<platform::ProcessEntry> sampled_entry(std::uint32_t pid, const std::string& name = "")
{
    using namespace std::chrono_literals;
    platform::SystemInfo info;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        info.refresh_processes();
        for (const auto& entry : info.processes()) {
            if (entry.pid == pid && (name.empty() || entry.name == name)) return entry;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

#ifdef _WIN32
inline const std::string kSleeperName = "velto-fake-plugin.exe";
inline std::string sleeper_program() { return std::string(VELTO_TEST_BIN_DIR) + "/" + kSleeperName; }
inline const std::vector<std::string> kSleeperArgs = {"deaf"};
#else
inline const std::string kSleeperName = "sleep";
inline std::string sleeper_program() { return kSleeperName; }
inline const std::vector<std::string> kSleeperArgs = {"60"};
#endif

struct SleepingChild {
    platform::ChildProcess process;
    ProcessStats row; // pid, name and start time as a snapshot has them

    static SleepingChild start()
    {
        auto child = platform::ChildProcess::spawn(sleeper_program(), kSleeperArgs);
        if (!child) throw std::runtime_error(child.error().full());
        auto entry = sampled_entry(static_cast<std::uint32_t>(child->pid()), kSleeperName);
        if (!entry) throw std::runtime_error(kSleeperName + " never showed up in the process table");
        ProcessStats row;
        row.pid = entry->pid;
        row.name = entry->name;
        row.start_time = entry->start_time;
        return {std::move(*child), row};
    }
};

} // namespace velto::test
