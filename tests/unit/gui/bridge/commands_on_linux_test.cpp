// The commands where they meet Linux itself: its error texts, its processes
// and a plugin program of the build.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "support/canned_server.hpp"
#include "support/read_only_folder.hpp"
#include "support/sleeping_child.hpp"
#include "telemetry/release.hpp"
#include "unit/gui/bridge/commands_fixture.hpp"

namespace velto::gui {
namespace {

using commands_test::Commands;
using commands_test::error;
using commands_test::Held;
using commands_test::Refusing;
using commands_test::value;
using test::ScopedEnv;

TEST_F(Commands, FailedSettingsWriteAnswersWithItsCauseAndKeepsTheChange)
{
    // The settings folder would have to be made inside a file.
    home.write("config", "not a folder");
    const std::string creating = "creating " + (home.path() / "config/velto").string() + ": ";
    const CommandAnswer saved = call("save_settings", R"({"settings":{"chart_tab":"net"}})");
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.text.starts_with(creating + "Not a directory")) << saved.text;
    EXPECT_EQ(state->settings->copy().chart_tab, "net");
    const CommandAnswer chosen = call("set_telemetry_choice", R"({"enabled":true})");
    EXPECT_FALSE(chosen.ok);
    EXPECT_TRUE(chosen.text.starts_with(creating + "Not a directory")) << chosen.text;
    EXPECT_EQ(call("get_telemetry_prompted"), value("true"));

    // A record the next start could not read is refused, and nothing is written.
    std::filesystem::remove(home.path() / "config");
    const std::string huge = std::string(5 << 20, 'b');
    EXPECT_EQ(call("save_settings", R"({"settings":{"chart_tab":")" + huge + R"("}})"),
              error("serializing settings: chart_tab is 5242880 bytes long; the settings file may hold at most 4 MiB"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "config/velto/settings.toml"));
}

TEST_F(Commands, KillOfVeltoItselfAnswersTheRefusalAlone)
{
    const auto self = test::sampled_entry(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self.has_value());
    Snapshot s;
    ProcessStats me;
    me.pid = self->pid;
    me.name = self->name;
    me.start_time = self->start_time;
    s.processes = {me};
    state->latest_snapshot->set(s);

    const std::string refusal = "Velto does not end itself or a process it runs under";
    EXPECT_EQ(call("kill_process", R"({"pid":)" + std::to_string(me.pid) + "}"), error(refusal));
    EXPECT_EQ(call("kill_processes", R"({"pids":[)" + std::to_string(me.pid) + "]}"), error("Killed 0/1 (1 failed)"));
}

TEST_F(Commands, PluginsAddInstallsOnlyWhatThePickerReturned)
{
    const std::string plugin = std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin";
    const std::string add = R"({"path":")" + plugin + R"(","args":["answer","--name","Gauge","--version","2.0"]})";
    EXPECT_EQ(call("plugins_add", add), error("not chosen in the plugin file picker: " + plugin));
    EXPECT_EQ(call("plugins_list"), value("[]"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "config/velto")) << "listing only reads";

    shell.picked = std::nullopt;
    EXPECT_EQ(call("plugins_pick_file"), CommandAnswer::null());
    shell.picked = plugin;
    EXPECT_EQ(call("plugins_pick_file"), value("\"" + plugin + "\""));

    const std::string installed = (home.path() / "config/velto/plugins/velto-fake-plugin").string();
    const std::string entry =
        R"({"name":"Gauge","binary_path":")" + installed +
        R"(","description":"","version":"2.0","author":"","args":["answer","--name","Gauge","--version","2.0"],"enabled":true})";
    EXPECT_EQ(call("plugins_add", add), value(entry));
    EXPECT_EQ(call("plugins_list"), value("[" + entry + "]"));
    EXPECT_EQ(call("plugins_add", add),
              error("plugin 'Gauge' is already installed \u2014 run `velto-tui plugins remove Gauge` first"));

    EXPECT_EQ(call("plugins_set_enabled", R"({"name":"Gauge","enabled":false})"), CommandAnswer::null());
    EXPECT_NE(call("plugins_list").text.find(R"("enabled":false)"), std::string::npos);
    EXPECT_EQ(call("plugins_remove", R"({"name":"nope"})"), error("no managed plugin named 'nope'"));
    EXPECT_EQ(call("plugins_remove", R"({"name":"Gauge"})"), CommandAnswer::null());
    EXPECT_EQ(call("plugins_list"), value("[]"));
    EXPECT_FALSE(std::filesystem::exists(installed));
}

// A store that cannot be written answers the whole chain, the system's
// cause with it.
TEST_F(Commands, PluginStoreErrorsAnswerTheirWholeCause)
{
    const auto folder = home.path() / "config/velto";
    home.write("config/velto/plugins.toml", "[[plugins]]\nname = \"Gauge\"\ncommand = \"gauge\"\n");
    // Once with the store writable, which leaves its lock file behind.
    ASSERT_EQ(call("plugins_set_enabled", R"({"name":"Gauge","enabled":true})"), CommandAnswer::null());
    const std::pair<const char*, const char*> calls[] = {
        {"plugins_set_enabled", R"({"name":"Gauge","enabled":false})"},
        {"plugins_remove", R"({"name":"Gauge"})"},
    };
    const std::string writing = "write " + (folder / "plugins.toml").string() + ": ";
    for (const auto& [name, args] : calls) {
        auto outcome =
            test::in_read_only_folder(folder, [&, name = name, args = args] { return call(name, args).text; });
        if (!outcome) GTEST_SKIP() << "no read-only folder can be made here";
        EXPECT_TRUE(outcome->starts_with(writing + "Read-only file system") ||
                    outcome->starts_with(writing + "Permission denied"))
            << name << ": " << *outcome;
    }
}

// A flood of update checks starts one check; every call made while it runs
// receives its outcome, with the cause. A check that cannot start is an
// answer, not the end of the program.
TEST_F(Commands, UpdateChecksCalledWhileOneRunsJoinIt)
{
    ScopedEnv api(kReleasesApiVariable, "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()));
    Held held;
    CommandContext holding{*state, shell, inline_executor, held, {}};
    std::vector<CommandAnswer> answers;
    const auto check = [&](CommandContext& c) {
        ASSERT_TRUE(dispatch_command(c, "check_for_update", CommandArgs::from_value(Value::object({})),
                                     [&](CommandAnswer a) { answers.push_back(std::move(a)); }));
    };
    for (int i = 0; i < 1000; ++i) check(holding);
    ASSERT_EQ(held.jobs.size(), 1u);
    EXPECT_TRUE(answers.empty());
    held.jobs.front()();
    ASSERT_EQ(answers.size(), 1000u);
    EXPECT_FALSE(answers.front().ok);
    EXPECT_TRUE(answers.front().text.starts_with("GitHub Releases API request failed: Connection refused"))
        << answers.front().text;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), answers.front()), 1000);
    // Once answered, the next call checks again.
    check(holding);
    EXPECT_EQ(held.jobs.size(), 2u);

    Refusing refusing;
    CommandContext refused{*state, shell, inline_executor, refusing, {}};
    answers.clear();
    check(refused);
    check(refused);
    EXPECT_EQ(answers, std::vector<CommandAnswer>(2, error("the release check could not start: no thread could be "
                                                           "started: Resource temporarily unavailable")));
}

} // namespace
} // namespace velto::gui
