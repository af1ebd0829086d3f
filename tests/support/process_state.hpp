#pragma once
// What is left running, as /proc shows it: for the tests that check that no
// plugin process outlives the program that started it.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <ios>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto::test {

struct ProcStat {
    char state = '?';
    int parent = 0;
    int group = 0;
};

// Nothing once the process is gone. The name may hold spaces and
// parentheses: the fields are read after the last ')'.
inline std::optional<ProcStat> proc_stat(int pid)
{
    std::string text;
    try {
        text = read_text("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::ios_base::failure&) {
        return std::nullopt; // it ended while being read
    }
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat;
    rest >> stat.state >> stat.parent >> stat.group;
    return stat;
}

// A zombie has ended: nothing reaps it where no init process does.
inline bool process_running(int pid)
{
    const auto stat = proc_stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// A stopped process does nothing until it is continued.
inline bool is_stopped(int pid)
{
    const auto stat = proc_stat(pid);
    return stat && (stat->state == 'T' || stat->state == 't');
}

// The pids a fake plugin recorded as file names in its --pid-dir.
inline std::vector<int> recorded_pids(const std::filesystem::path& dir)
{
    std::vector<int> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        pids.push_back(std::stoi(it->path().filename().string()));
    return pids;
}

// Waits until the fake plugin and its helper both noted their pids in `dir`
// and both run.
inline bool plugin_and_helper_started(const std::filesystem::path& dir,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return wait_until(
        [&] {
            const std::vector<int> pids = recorded_pids(dir);
            return pids.size() == 2 && std::all_of(pids.begin(), pids.end(), process_running);
        },
        limit);
}

// The pids recorded in `dir` still running once they are all gone or after a
// generous limit (what a killed program leaves ends asynchronously); those
// are killed, not left to the next test.
inline std::vector<int> recorded_pids_left_running(const std::filesystem::path& dir)
{
    std::vector<int> left;
    wait_until([&] {
        left.clear();
        for (int pid : recorded_pids(dir))
            if (process_running(pid)) left.push_back(pid);
        return left.empty();
    });
    for (int pid : left) ::kill(pid, SIGKILL);
    return left;
}

} // namespace velto::test
