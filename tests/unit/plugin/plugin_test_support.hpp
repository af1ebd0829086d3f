#pragma once
// Shared pieces of the plugin host's tests: the fake plugin, temporary
// folders, a steppable clock, and the check that no plugin process is left.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "plugin/clock.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {

#ifdef _WIN32
inline std::string fake_plugin_path() { return std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin.exe"; }
#else
inline std::string fake_plugin_path() { return std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin"; }
#endif

class FakeClock final : public PluginClock {
public:
    std::chrono::steady_clock::time_point now() override { return now_; }
    std::uint64_t unix_ms() override { return 1700000000000ull; }
    // Sleeps for real too: the shutdown grace is what lets a plugin see its
    // shutdown line before it is killed.
    void sleep_for(std::chrono::milliseconds d) override
    {
        std::this_thread::sleep_for(d);
        slept += d;
        now_ += d;
    }
    void advance(std::chrono::milliseconds d) { now_ += d; }

    std::chrono::milliseconds slept{0};

private:
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

void write_text(const std::filesystem::path& path, const std::string& text);

// A plugin entry that runs the fake plugin.
PluginConfig fake_plugin(std::string name, std::vector<std::string> args, std::uint64_t timeout_ms = 2000);

// The names in a folder; an empty list when it cannot be read.
std::vector<std::string> list_names(const std::filesystem::path& folder);
// Pids the fake plugins wrote into `pid_dir` that still run.
std::vector<int> live_recorded_pids(const std::filesystem::path& pid_dir);
// The same, once they are gone or after a generous limit: a process killed
// outside our family (a plugin's helper) disappears asynchronously.
std::vector<int> recorded_pids_still_live_after_kill(const std::filesystem::path& pid_dir);
// Waits until the process has ended (a zombie until reaped); false after `limit`.
bool wait_until_ended(int pid, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Children of this process, running or not yet reaped (on Windows, where a
// handle stands for the reaping, those still running).
std::vector<int> own_children();

// Every test that starts plugins derives from this: after the test no
// child of ours may remain (not even a zombie), nor any process a fake
// plugin recorded in pid_dir().
class PluginHostTest : public ::testing::Test {
protected:
    void TearDown() override;
    std::filesystem::path pid_dir() const { return pids_.path(); }

    TempDir pids_;
};

} // namespace velto::test
