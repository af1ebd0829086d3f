#pragma once
// One fake plugin started and polled by hand, for the plugin process tests.

#include <chrono>
#include <string>
#include <vector>

#include "plugin/process.hpp"
#include "plugin_test_support.hpp"

namespace velto::test {

inline const std::string kRequest = std::string(kInstallProbeLine);
// What a busy shared machine may add to a time-out before the poll returns;
// a poll without a bound would hang instead.
inline constexpr auto kSchedulingSlack = std::chrono::milliseconds(750);

// A time-out for replies that must come: a busy machine may take seconds to
// start a plugin and hand it the processor.
inline constexpr std::uint64_t kGenerousTimeoutMs = 60000;

class PluginProcessTest : public PluginHostTest {
protected:
    PluginProcess started(std::string mode, std::vector<std::string> extra = {},
                          std::uint64_t timeout_ms = kGenerousTimeoutMs)
    {
        std::vector<std::string> args{std::move(mode), "--pid-dir", pid_dir().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        PluginProcess plugin;
        plugin.config = fake_plugin("fake", args, timeout_ms);
        spawn_plugin(plugin, std::nullopt, clock);
        EXPECT_TRUE(plugin.child) << "the fake plugin did not start";
        return plugin;
    }

    // One poll; its duration goes to `took`.
    Status poll(PluginProcess& plugin, const std::string& request = kRequest)
    {
        auto begin = std::chrono::steady_clock::now();
        Status s = poll_plugin(plugin, request, clock);
        took = std::chrono::steady_clock::now() - begin;
        return s;
    }

    std::string status_text(const PluginProcess& plugin)
    {
        return plugin.last_response ? plugin.last_response->status : std::string("<none>");
    }

    FakeClock clock;
    std::chrono::steady_clock::duration took{};
};

} // namespace velto::test
