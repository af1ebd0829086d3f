#include "plugin_test_support.hpp"

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/wait_until.hpp"

#include <fstream>
#include <sstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

namespace velto::test {
namespace {

#ifdef _WIN32
// A pid recorded by a fake plugin that still names a running process.
bool is_live_fake_plugin(int pid) { return platform::process_exists(pid); }
bool has_ended(int pid) { return !platform::process_exists(pid); }

std::uint64_t creation_time_of(DWORD pid)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool known = ::GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    ::CloseHandle(process);
    return known ? (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime : 0;
}
#else
// A process's file, or nothing once the process is gone: a process that ends
// mid-read fails the read (ESRCH), which a stream would throw from.
std::string read_proc_file(const std::string& path)
{
    auto content = platform::read_file(path);
    return content.ok() ? std::move(content).value() : std::string();
}

// The state letter and parent pid of /proc/<pid>/stat; the name may hold
// spaces and parentheses, so read after the last ')'.
std::optional<std::pair<char, int>> state_and_parent(int pid)
{
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    char state = '?';
    int parent = 0;
    rest >> state >> parent;
    return std::make_pair(state, parent);
}

bool is_live_fake_plugin(int pid)
{
    auto stat = state_and_parent(pid);
    if (!stat || stat->first == 'Z' || stat->first == 'X') return false;
    const std::string cmdline = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.find("velto-fake-plugin") != std::string::npos || cmdline.find(".install-") != std::string::npos;
}

bool has_ended(int pid)
{
    auto stat = state_and_parent(pid);
    return !stat || stat->first == 'Z' || stat->first == 'X';
}
#endif

} // namespace

std::vector<std::string> list_names(const std::filesystem::path& folder)
{
    // /proc changes under our feet: no step of the listing may throw.
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

PluginConfig fake_plugin(std::string name, std::vector<std::string> args, std::uint64_t timeout_ms)
{
    PluginConfig config;
    config.name = std::move(name);
    config.command = fake_plugin_path();
    config.args = std::move(args);
    config.timeout_ms = timeout_ms;
    return config;
}

std::vector<int> live_recorded_pids(const std::filesystem::path& pid_dir)
{
    std::vector<int> live;
    for (const std::string& name : list_names(pid_dir)) {
        int pid = std::atoi(name.c_str());
        if (pid > 0 && is_live_fake_plugin(pid)) live.push_back(pid);
    }
    return live;
}

std::vector<int> recorded_pids_still_live_after_kill(const std::filesystem::path& pid_dir)
{
    std::vector<int> live;
    wait_until([&] { return (live = live_recorded_pids(pid_dir)).empty(); });
    return live;
}

bool wait_until_ended(int pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (has_ended(pid)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<int> own_children()
{
#ifdef _WIN32
    // The process list names each process's parent by pid, and pids are
    // reused: a child started after this process did. A child that has
    // ended is not listed, its handle held or not.
    std::vector<int> children;
    const DWORD self = ::GetCurrentProcessId();
    const std::uint64_t self_started = creation_time_of(self);
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self) continue;
        // The system's host of a child's console is started on our behalf.
        if (::lstrcmpiW(entry.szExeFile, L"conhost.exe") == 0) continue;
        if (creation_time_of(entry.th32ProcessID) >= self_started)
            children.push_back(static_cast<int>(entry.th32ProcessID));
    }
    ::CloseHandle(snapshot);
    return children;
#else
    std::vector<int> children;
    const int self = ::getpid();
    for (const std::string& name : list_names("/proc")) {
        int pid = std::atoi(name.c_str());
        if (pid <= 0) continue;
        auto stat = state_and_parent(pid);
        if (stat && stat->second == self) children.push_back(pid);
    }
    return children;
#endif
}

void PluginHostTest::TearDown()
{
    EXPECT_EQ(own_children(), std::vector<int>{}) << "a plugin child was left running or unreaped";
    EXPECT_EQ(recorded_pids_still_live_after_kill(pid_dir()), std::vector<int>{})
        << "a plugin process outlived the test";
}

} // namespace velto::test
