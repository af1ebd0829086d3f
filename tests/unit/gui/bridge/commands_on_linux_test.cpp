// The commands where they meet Linux itself: its error texts, its processes
// and a plugin program of the build.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/sleeping_child.hpp"
#include "unit/gui/bridge/commands_fixture.hpp"

namespace velto::gui {
namespace {

using commands_test::Commands;
using commands_test::error;
using commands_test::value;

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

} // namespace
} // namespace velto::gui
