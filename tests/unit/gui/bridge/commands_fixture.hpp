#pragma once
// The commands through dispatch_command, with a recording shell and the
// settings under a temporary roaming folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "core/json_read.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "window/link_rule.hpp"

namespace velto::gui::commands_test {

using velto::test::ScopedEnv;
using velto::test::TempDir;

class RecordingShell final : public Shell {
public:
    void show_main_window() override { calls.push_back("show"); }
    void toggle_main_window() override { calls.push_back("toggle"); }
    void quit_app() override { calls.push_back("quit"); }
    void open_link(const std::string& url, std::function<void(Status)> done) override
    {
        calls.push_back("open " + url);
        if (!links.allows(url)) return done(Error("refused " + url));
        done({});
    }
    void open_file(const std::filesystem::path& file, const std::string& fragment,
                   std::function<void(Status)> done) override
    {
        calls.push_back("open file " + file.string() + (fragment.empty() ? "" : "#" + fragment));
        done({});
    }
    Result<std::filesystem::path> resource_dir() override { return kResources; }
    std::filesystem::path downloads_dir() override { return downloads; }
    void pick_plugin_file(std::function<void(Result<std::optional<std::string>>)> done) override
    {
        if (drop_picker) return; // the picker goes away without a word
        if (picker_refusal) return done(Error(*picker_refusal));
        done(picked);
    }
    void update_tray(const Snapshot& snapshot, const UserSettings& settings) override
    {
        calls.push_back("tray " + settings.tray_display_mode + " " + snapshot.hostname);
    }
    void set_tray_enabled(bool enabled) override { calls.push_back(enabled ? "tray on" : "tray off"); }
    // On a clock of its own, which only pass() moves.
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        timers.push_back({now + delay, std::move(work)});
    }

    // Moves the clock on by `span`, running what falls due on the way, in
    // the order it falls due (in the order it was asked for at one time).
    void pass(std::chrono::milliseconds span)
    {
        const std::chrono::milliseconds until = now + span;
        for (;;) {
            const auto next = std::min_element(timers.begin(), timers.end(),
                                               [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == timers.end() || next->due > until) break;
            now = next->due;
            const std::function<void()> work = std::move(next->work);
            timers.erase(next);
            work();
        }
        now = until;
    }

    static inline const std::filesystem::path kResources = std::filesystem::path("/opt/velto/share");
    LinkRule links{R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"};
    std::filesystem::path downloads = "/home/someone/Fetched";
    std::vector<std::string> calls;
    std::optional<std::string> picked;
    bool drop_picker = false;
    std::optional<std::string> picker_refusal; // why no picker opens

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    std::chrono::milliseconds now{0};
    std::vector<Timer> timers;
};

class Inline final : public Executor {
public:
    Status post(std::function<void()> work) override
    {
        work();
        return {};
    }
};

// Keeps the jobs posted to it until the test runs them.
class Held final : public Executor {
public:
    Status post(std::function<void()> work) override
    {
        jobs.push_back(std::move(work));
        return {};
    }
    std::vector<std::function<void()>> jobs;
};

// Starts nothing, as when the system has no thread left to give.
class Refusing final : public Executor {
public:
    Status post(std::function<void()>) override
    {
        return Error("Resource temporarily unavailable").context("no thread could be started");
    }
};

class Commands : public ::testing::Test {
protected:
    Commands()
    {
        auto [tx, rx] = make_channel<TelemetryEvent>();
        events.emplace(std::move(rx));
        Snapshot initial;
        initial.hostname = "host-1";
        state.reset(new AppState{std::make_shared<Guarded<Snapshot>>(initial), Config{},
                                 std::make_shared<Guarded<UserSettings>>(UserSettings{}),
                                 TelemetryClient(std::move(tx))});
        context.reset(new CommandContext{*state, shell, inline_executor, inline_executor, inline_executor, {}});
    }

    CommandAnswer call(std::string_view name, std::string_view args_json = "{}")
    {
        auto args = parse_json(args_json);
        EXPECT_TRUE(args.ok()) << args_json;
        return call_with(name, CommandArgs::from_value(std::move(args).value()));
    }

    // A settings save, answered once the saves have stopped for the quiet period.
    CommandAnswer save(std::string_view args_json)
    {
        auto args = parse_json(args_json);
        EXPECT_TRUE(args.ok()) << args_json;
        std::optional<CommandAnswer> answer;
        dispatch_command(*context, "save_settings", CommandArgs::from_value(std::move(args).value()),
                         [&](CommandAnswer a) {
                             EXPECT_FALSE(answer.has_value()) << "answered twice";
                             answer = std::move(a);
                         });
        shell.pass(kSettingsQuietPeriod);
        EXPECT_TRUE(answer.has_value()) << "save_settings did not answer";
        return answer.value_or(CommandAnswer::error("no answer"));
    }

    CommandAnswer call_with(std::string_view name, const CommandArgs& args)
    {
        std::optional<CommandAnswer> answer;
        if (!dispatch_command(*context, name, args, [&](CommandAnswer a) {
                EXPECT_FALSE(answer.has_value()) << "answered twice";
                answer = std::move(a);
            }))
            return command_not_found(name);
        EXPECT_TRUE(answer.has_value()) << name << " did not answer";
        return answer.value_or(CommandAnswer::error("no answer"));
    }

    std::vector<TelemetryEvent> sent_events()
    {
        std::vector<TelemetryEvent> out;
        while (auto e = events->try_receive()) out.push_back(std::move(*e));
        return out;
    }

    // `count` processes from `first_pid` on as the latest sample.
    void sample_processes(std::uint32_t first_pid, std::size_t count)
    {
        state->latest_snapshot->with([&](Snapshot& s) {
            s.processes.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                s.processes[i].pid = first_pid + static_cast<std::uint32_t>(i);
                s.processes[i].name = "p" + std::to_string(i);
            }
        });
    }

    // One process as the page names it to the kill commands.
    static Value kill_target(std::uint32_t pid, std::string name, std::uint64_t start_time)
    {
        return Value::object({{"pid", Value::integer(pid)},
                              {"name", Value::string(std::move(name))},
                              {"start_time", Value::string(std::to_string(start_time))}});
    }
    static Value kill_target(const ProcessStats& row) { return kill_target(row.pid, row.name, row.start_time); }

    // kill_process's record for `target`.
    static CommandArgs kill_one(Value target)
    {
        return CommandArgs::from_value(Value::object({{"process", std::move(target)}}));
    }

    // kill_processes's record for `targets`.
    static CommandArgs kill_list(std::vector<Value> targets)
    {
        return CommandArgs::from_value(Value::object({{"processes", Value::array(std::move(targets))}}));
    }

    // kill_processes's record for processes named "gone" under `pids`.
    static CommandArgs kill_list_of(const std::vector<std::uint32_t>& pids)
    {
        std::vector<Value> targets;
        targets.reserve(pids.size());
        for (std::uint32_t pid : pids) targets.push_back(kill_target(pid, "gone", 1));
        return kill_list(std::move(targets));
    }

    // `count` pids no sample lists: each one fails without a signal.
    static std::vector<std::uint32_t> unlisted_pids(std::size_t count)
    {
        std::vector<std::uint32_t> pids(count);
        for (std::size_t i = 0; i < pids.size(); ++i) pids[i] = kNoSuchPid - static_cast<std::uint32_t>(i % 1000);
        return pids;
    }

    // Above the largest pid_max Linux allows.
    static constexpr std::uint32_t kNoSuchPid = 5'000'000;

    TempDir home;
    ScopedEnv roaming{test::kRoamingFolderVariable, (home.path() / "config").string()};
    RecordingShell shell;
    Inline inline_executor;
    std::optional<Receiver<TelemetryEvent>> events;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandContext> context;
};

inline CommandAnswer error(std::string text) { return CommandAnswer::error(std::move(text)); }
inline CommandAnswer value(std::string json) { return CommandAnswer::value(std::move(json)); }

// What the recording shell notes when the manual is opened at `fragment`.
inline std::string manual_opened(const std::string& fragment = "")
{
    return "open file " + (RecordingShell::kResources / "manual.html").string() +
           (fragment.empty() ? "" : "#" + fragment);
}

} // namespace velto::gui::commands_test
