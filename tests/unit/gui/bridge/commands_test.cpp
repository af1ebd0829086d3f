// The command bridge's contract: names, argument errors, answers and what
// each command changes, through dispatch_command with a recording shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/path_text.hpp"
#include "core/unicode.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "support/sleeping_child.hpp"
#include "unit/gui/bridge/commands_fixture.hpp"

namespace velto::gui {
namespace {

using commands_test::Commands;
using commands_test::error;
using commands_test::Held;
using commands_test::value;

TEST_F(Commands, NamesMatchExactly)
{
    EXPECT_EQ(call("get_app_version"), value(R"("1.5.1")"));
    EXPECT_EQ(call("Get_app_version"), error("Command Get_app_version not found"));
    EXPECT_EQ(call("get_app_version "), error("Command get_app_version  not found"));
    EXPECT_EQ(call(""), error("Command  not found"));
}

TEST_F(Commands, ArgumentErrorsNameKeyCommandAndReason)
{
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"kill_process", "{}",
         "invalid args `process` for command `kill_process`: command kill_process missing required key process"},
        {"kill_process", R"({"process":12})",
         "invalid args `process` for command `kill_process`: invalid type: integer `12`, expected a process (pid, "
         "name and start time)"},
        {"kill_processes", R"({"processes":5})",
         "invalid args `processes` for command `kill_processes`: invalid type: integer `5`, expected a sequence"},
        {"kill_processes", R"({"processes":[{"pid":1,"name":"a","start_time":"9"},"2"]})",
         R"(invalid args `processes` for command `kill_processes`: element 1: invalid type: string "2", expected a )"
         "process (pid, name and start time)"},
        {"save_settings", "{}",
         "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
        {"save_settings", R"({"settings":{"chart_tab":null}})",
         "invalid args `settings` for command `save_settings`: key `chart_tab`: invalid type: null, expected a "
         "string"},
        {"set_telemetry_choice", R"({"enabled":"yes"})",
         R"(invalid args `enabled` for command `set_telemetry_choice`: invalid type: string "yes", expected a boolean)"},
        {"track_event", R"({"event":{"tab":"x"}})",
         "invalid args `event` for command `track_event`: missing field `event`"},
        {"plugins_add", R"({"args":[]})",
         "invalid args `path` for command `plugins_add`: command plugins_add missing required key path"},
        {"plugins_add", R"({"path":"/x","args":[1]})",
         "invalid args `args` for command `plugins_add`: invalid type: integer `1`, expected a string"},
        {"plugins_remove", R"({"name":null})",
         "invalid args `name` for command `plugins_remove`: invalid type: null, expected a string"},
        // The first bad key in the table's order decides.
        {"plugins_set_enabled", R"({"enabled":1})",
         "invalid args `name` for command `plugins_set_enabled`: command plugins_set_enabled missing required key "
         "name"},
        {"plugins_set_enabled", R"({"name":"a","enabled":1})",
         "invalid args `enabled` for command `plugins_set_enabled`: invalid type: integer `1`, expected a boolean"},
        {"open_url", R"({"url":["https://x.org"]})",
         "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
        // Not an object at all: no key can be found in it.
        {"open_url", "[\"https://x.org\"]",
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), error(c.error)) << c.command << " " << c.args;
    EXPECT_TRUE(sent_events().empty());
    EXPECT_TRUE(shell.calls.empty());

    EXPECT_EQ(call_with("kill_process", CommandArgs::bytes_payload()),
              error("invalid args `process` for command `kill_process`: command kill_process expected a value for key "
                    "process but the IPC call used a bytes payload"));
    // A command without arguments takes any record.
    EXPECT_EQ(call_with("get_app_version", CommandArgs::bytes_payload()), value(R"("1.5.1")"));
    EXPECT_TRUE(call("get_settings", R"({"extra":1})").ok);
}

TEST_F(Commands, InformationAnswers)
{
    EXPECT_EQ(call("get_gpu_info"), value("[]"));
    const CommandAnswer first = call("get_snapshot");
    EXPECT_EQ(first, call("get_snapshot"));
    EXPECT_NE(first.text.find(R"("temperature":null,"power":null)"), std::string::npos) << first.text;
    EXPECT_NE(first.text.find(R"("hostname":"host-1")"), std::string::npos) << first.text;

    Snapshot s;
    s.gpus = {GpuStats{"RTX A", 10, 1, 8192, 50, 100},
              GpuStats{"RTX B", 0, 0, std::numeric_limits<float>::infinity(), 0, 0}};
    state->latest_snapshot->set(s);
    EXPECT_EQ(call("get_gpu_info"),
              value(R"([{"name":"RTX A","vram_total_mb":8192.0},{"name":"RTX B","vram_total_mb":null}])"));
}

// The snapshot names the processes the kill rule refuses, so that the page
// leaves them out of Kill All: this one, but not a child it started as it
// starts plugins, which is the user's to end.
TEST_F(Commands, SnapshotNamesVeltosOwnProcesses)
{
    const test::SleepingChild child = test::SleepingChild::start();
    const auto own_pids = [&] {
        std::vector<std::uint32_t> pids;
        const auto answer = parse_json(call("get_snapshot").text);
        const Value* list = answer.ok() ? answer->find("own_pids") : nullptr;
        if (list == nullptr || list->kind() != Value::Kind::Array) return pids;
        for (const Value& pid : list->as_array()) pids.push_back(static_cast<std::uint32_t>(pid.as_integer()));
        return pids;
    }();
    const auto has = [&](std::uint32_t pid) {
        return std::find(own_pids.begin(), own_pids.end(), pid) != own_pids.end();
    };
    EXPECT_TRUE(has(static_cast<std::uint32_t>(platform::current_process_id())));
    EXPECT_FALSE(has(child.row.pid));
}

// What the page shows about this program: the notice, the interval the
// sampler runs at, and the folder the download of the snapshot text goes to.
TEST_F(Commands, PlatformInfoTellsTheIntervalInForceAndTheDownloadsFolder)
{
    shell.downloads = home.path() / path_from_utf8("Fetched \u00e9");
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{500, 1000}, {0, 1000}, {1000, 1000}, {3000, 3000}};
    for (const auto& [refresh_ms, interval_ms] : cases) {
        state->config.general.refresh_ms = refresh_ms;
        EXPECT_EQ(call("get_platform_info"),
                  value(R"({"title":"No GPU","body":"No GPU detected","interval_ms":)" + std::to_string(interval_ms) +
                        R"(,"downloads_dir":)" + json_quote(path_to_utf8(shell.downloads)) + "}"))
            << refresh_ms;
    }
}

TEST_F(Commands, SnapshotAnswerListsThePolledPlugins)
{
    EXPECT_TRUE(call("get_snapshot").text.ends_with(R"("hostname":"host-1","plugins":[]})"));
    Snapshot s;
    s.plugins = {PluginStatus{"fan", "GPU fan curve", std::nullopt, PluginState::Running},
                 PluginStatus{"slow", "slow", std::nullopt, PluginState::Starting},
                 PluginStatus{"flaky", "Flaky \"one\"", std::nullopt, PluginState::Unhealthy},
                 PluginStatus{"dead", "dead", std::nullopt, PluginState::Crashed},
                 PluginStatus{"lag", "Lag", std::nullopt, PluginState::Running, true},
                 PluginStatus{"hung", "hung", std::nullopt, PluginState::Starting, true},
                 PluginStatus{"worse", "worse", std::nullopt, PluginState::Unhealthy, true}};
    state->latest_snapshot->set(s);
    const CommandAnswer answer = call("get_snapshot");
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(
        answer.text.ends_with(R"("plugins":[{"name":"GPU fan curve","state":"running"},)"
                              R"({"name":"slow","state":"starting"},{"name":"Flaky \"one\"","state":"unhealthy"},)"
                              R"({"name":"dead","state":"crashed"},{"name":"Lag","state":"slow"},)"
                              R"({"name":"hung","state":"slow"},{"name":"worse","state":"unhealthy"}]})"))
        << answer.text;
    EXPECT_TRUE(parse_json(answer.text).ok());
}

TEST_F(Commands, WindowCommandsGoToTheShell)
{
    EXPECT_EQ(call("show_window"), CommandAnswer::null());
    EXPECT_EQ(call("toggle_window_visibility"), CommandAnswer::null());
    EXPECT_EQ(call("quit_app"), CommandAnswer::null());
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "toggle", "quit"}));
}

TEST_F(Commands, OpenUrlTakesHttpsOnlyAndTheLinkRuleDecidesTheRest)
{
    for (const char* refused :
         {"http://example.org", "HTTPS://example.org", "https:/", "mailto:a@b.c", "file:///etc/passwd"})
        EXPECT_EQ(call("open_url", std::string(R"({"url":")") + refused + "\"}"), error("only https URLs are allowed"))
            << refused;
    EXPECT_TRUE(shell.calls.empty());

    EXPECT_EQ(call("open_url", R"({"url":"https://example.org/x"})"), CommandAnswer::null());
    EXPECT_EQ(call("open_url", R"({"url":"https://"})"), error("refused https://"));
    EXPECT_EQ(call("open_manual"), CommandAnswer::null());
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open https://example.org/x", "open https://",
                                                     commands_test::manual_opened()}));
}

// The manual opens at its top, or at the chapter the page names.
TEST_F(Commands, OpenManualOpensTheNamedChapter)
{
    struct Case {
        const char* args;
        CommandAnswer answer;
        std::string opened; // nothing opened when empty
    };
    const Case cases[] = {
        {"{}", CommandAnswer::null(), commands_test::manual_opened()},
        {R"({"section":"plugins"})", CommandAnswer::null(), commands_test::manual_opened("plugins")},
        {R"({"section":"terminal-keys"})", CommandAnswer::null(), commands_test::manual_opened("terminal-keys")},
        {R"({"section":"../index.html#x"})", error(R"(the manual has no chapter named "../index.html#x")"), ""},
        {R"({"section":""})", error(R"(the manual has no chapter named "")"), ""},
        {R"({"section":7})",
         error("invalid args `section` for command `open_manual`: invalid type: integer `7`, expected a string"), ""},
    };
    for (const Case& c : cases) {
        shell.calls.clear();
        EXPECT_EQ(call("open_manual", c.args), c.answer) << c.args;
        EXPECT_EQ(shell.calls, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.args;
    }
}

TEST_F(Commands, SaveSettingsKeepsTheProgramsOwnKeysAndDefaultsTheRest)
{
    const UserSettings before = state->settings->copy();
    EXPECT_EQ(save(R"({"settings":{"chart_tab":"gpu","anonymous_id":"forged","telemetry_prompted":true,
                   "telemetry_enabled":true,"tray_display_mode":"chart"}})"),
              CommandAnswer::null());
    const UserSettings after = state->settings->copy();
    EXPECT_EQ(after.chart_tab, "gpu");
    EXPECT_EQ(after.anonymous_id, before.anonymous_id);
    EXPECT_FALSE(after.telemetry_prompted);
    EXPECT_FALSE(after.telemetry_enabled);
    // The tray gets the stored snapshot with the new settings.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"tray chart host-1"}));

    const std::string file = test::read_text(home.path() / "config/velto/settings.toml");
    EXPECT_NE(file.find("chart_tab = \"gpu\""), std::string::npos);
    EXPECT_NE(file.find(before.anonymous_id), std::string::npos);

    // Keys left out go back to their defaults; no tray update without
    // enable_tray, and the icon is taken away.
    EXPECT_EQ(save(R"({"settings":{"enable_tray":false}})"), CommandAnswer::null());
    EXPECT_EQ(state->settings->copy().chart_tab, "cpu");
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"tray chart host-1", "tray off"}));
    // The page reads back what was saved, the program's own keys with it.
    const CommandAnswer got = call("get_settings");
    ASSERT_TRUE(got.ok) << got.text;
    const auto json = nlohmann::json::parse(got.text);
    EXPECT_EQ(json.size(), 16u);
    EXPECT_EQ(json.at("chart_tab"), "cpu");
    EXPECT_EQ(json.at("enable_tray"), false);
    EXPECT_EQ(json.at("anonymous_id"), before.anonymous_id);
}

// The switch takes effect at once: the icon goes when it is turned off and
// comes back, with the latest snapshot, when it is turned on.
TEST_F(Commands, TurningTheTrayOnOrOffReachesTheTrayAtOnce)
{
    struct Case {
        const char* settings;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {R"({"settings":{"enable_tray":false}})", {"tray off"}},
        {R"({"settings":{"enable_tray":false,"chart_tab":"gpu"}})", {}},
        {R"({"settings":{"enable_tray":true,"tray_display_mode":"text"}})", {"tray on", "tray text host-1"}},
        {R"({"settings":{"enable_tray":true,"tray_display_mode":"chart"}})", {"tray chart host-1"}},
        {R"({"settings":{"enable_tray":false}})", {"tray off"}},
    };
    for (const Case& c : cases) {
        shell.calls.clear();
        EXPECT_EQ(save(c.settings), CommandAnswer::null()) << c.settings;
        EXPECT_EQ(shell.calls, c.calls) << c.settings;
    }
}

// The terminal program may save the same file meanwhile: the window's saves
// write the keys changed in the window since its last save and keep the
// others as the file has them.
TEST_F(Commands, SavesKeepWhatTheOtherProgramWroteMeanwhile)
{
    const auto file = home.path() / "config/velto/settings.toml";
    EXPECT_EQ(call("set_telemetry_choice", R"({"enabled":false})"), CommandAnswer::null());
    const std::string id = state->settings->copy().anonymous_id;

    // The other program changes the tab and turns telemetry on.
    std::string text = test::read_text(file);
    text.replace(text.find("chart_tab = \"cpu\""), 17, "chart_tab = \"mem\"");
    text.replace(text.find("telemetry_enabled = false"), 25, "telemetry_enabled = true");
    home.write("config/velto/settings.toml", text);

    // The window changes the tray and the sort column; the other program's
    // tab and telemetry choice, newer than the window's last save, stay.
    EXPECT_EQ(save(R"({"settings":{"enable_tray":false,"sort_column":"cpu","anonymous_id":")" + id + R"("}})"),
              CommandAnswer::null());
    const LoadedSettings now = load_user_settings_noticed();
    EXPECT_FALSE(now.notice.has_value());
    EXPECT_EQ(now.settings.chart_tab, "mem");
    EXPECT_EQ(now.settings.sort_column, "cpu");
    EXPECT_FALSE(now.settings.enable_tray);
    EXPECT_TRUE(now.settings.telemetry_enabled);
    EXPECT_TRUE(now.settings.telemetry_prompted);
    EXPECT_EQ(now.settings.anonymous_id, id);

    // The other program sorts by pid; the window's next save changes only
    // the tray's display, and the pid stays.
    text = test::read_text(file);
    text.replace(text.find("sort_column = \"cpu\""), 19, "sort_column = \"pid\"");
    home.write("config/velto/settings.toml", text);
    EXPECT_EQ(save(R"({"settings":{"enable_tray":false,"sort_column":"cpu","anonymous_id":")" + id +
                   R"(","tray_display_mode":"chart"}})"),
              CommandAnswer::null());
    EXPECT_EQ(load_user_settings().sort_column, "pid");
    EXPECT_EQ(load_user_settings().tray_display_mode, "chart");

    // A save that failed leaves its keys to the next one.
    text = test::read_text(file);
    std::filesystem::remove(file);
    home.write("config/velto/settings.toml/blocked", "a folder where the file goes");
    EXPECT_FALSE(save(R"({"settings":{"enable_tray":false,"sort_column":"name","anonymous_id":")" + id +
                      R"(","tray_display_mode":"chart"}})")
                     .ok);
    std::filesystem::remove_all(file);
    home.write("config/velto/settings.toml", text);
    EXPECT_EQ(call("set_telemetry_choice", R"({"enabled":true})"), CommandAnswer::null());
    EXPECT_EQ(load_user_settings().sort_column, "name");
}

// settings.toml is written off the caller's thread: a change is in memory
// at once and answered when the write that carries it ends. A lock another
// program keeps is given up on, with an answer that says so, and the change
// is written by the next write that can.
TEST_F(Commands, SettingsAreWrittenElsewhereAndAHeldLockIsGivenUpOn)
{
    Held writer;
    CommandContext writing_elsewhere{*state, shell, inline_executor, inline_executor, writer, {}};
    const auto file = home.path() / "config/velto/settings.toml";
    std::vector<CommandAnswer> answers;
    const auto send = [&](std::string_view name, std::string_view json) {
        auto args = parse_json(json);
        ASSERT_TRUE(args.ok()) << json;
        dispatch_command(writing_elsewhere, name, CommandArgs::from_value(std::move(args).value()),
                         [&](CommandAnswer a) { answers.push_back(std::move(a)); });
    };

    send("save_settings", R"({"settings":{"sort_column":"pid"}})");
    shell.pass(kSettingsQuietPeriod);
    send("set_telemetry_choice", R"({"enabled":true})");
    EXPECT_TRUE(answers.empty()) << "answered before the file was written";
    EXPECT_EQ(state->settings->copy().sort_column, "pid");
    EXPECT_EQ(call("get_telemetry_prompted"), value("true"));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(writer.jobs.size(), 2u);

    {
        std::filesystem::create_directories(file.parent_path());
        auto lock = platform::FileLock::acquire(file.string() + ".lock");
        ASSERT_TRUE(lock.ok()) << lock.error().full();
        writer.jobs[0]();
    }
    // That write carried both changes, so it answers both.
    ASSERT_EQ(answers.size(), 2u);
    for (const CommandAnswer& answer : answers) {
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text.find("settings.toml.lock: held by another program"), std::string::npos) << answer.text;
    }
    EXPECT_FALSE(std::filesystem::exists(file));

    writer.jobs[1]();
    EXPECT_EQ(answers.size(), 2u);
    const UserSettings saved = load_user_settings();
    EXPECT_EQ(saved.sort_column, "pid");
    EXPECT_TRUE(saved.telemetry_prompted);
    EXPECT_TRUE(saved.telemetry_enabled);
}

// The page sends every change at once; the file is written once the
// changes have stopped for the quiet period, with the last record, and each
// save is answered by that write. The quiet period starts anew with each.
TEST_F(Commands, QuickSavesAreWrittenOnceWithTheLastRecord)
{
    Held writer;
    CommandContext writing_elsewhere{*state, shell, inline_executor, inline_executor, writer, {}};
    std::vector<CommandAnswer> answers;
    for (const char* tab : {"gpu", "mem", "net"}) {
        auto args = parse_json(std::string(R"({"settings":{"chart_tab":")") + tab + R"("}})");
        ASSERT_TRUE(args.ok());
        dispatch_command(writing_elsewhere, "save_settings", CommandArgs::from_value(std::move(args).value()),
                         [&](CommandAnswer a) { answers.push_back(std::move(a)); });
        EXPECT_EQ(state->settings->copy().chart_tab, tab) << "in memory at once";
        shell.pass(kSettingsQuietPeriod - std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writer.jobs.empty()) << "written within the quiet period";
    EXPECT_TRUE(answers.empty());

    shell.pass(std::chrono::milliseconds(1));
    ASSERT_EQ(writer.jobs.size(), 1u);
    writer.jobs[0]();
    EXPECT_EQ(load_user_settings().chart_tab, "net");
    EXPECT_EQ(answers, std::vector<CommandAnswer>(3, CommandAnswer::null()));

    shell.pass(10 * kSettingsQuietPeriod);
    EXPECT_EQ(writer.jobs.size(), 1u) << "written again";
}

// A write that fails answers every save it carried with its cause; the
// change stays in memory and unsaved, and the next write takes it.
TEST_F(Commands, AFailedWriteAnswersEverySaveItCarriedWithItsCause)
{
    const auto file = home.path() / "config/velto/settings.toml";
    home.write("config/velto/settings.toml/blocked", "a folder where the file goes");
    std::vector<CommandAnswer> answers;
    for (const char* tab : {"gpu", "mem"}) {
        auto args = parse_json(std::string(R"({"settings":{"chart_tab":")") + tab + R"("}})");
        ASSERT_TRUE(args.ok());
        dispatch_command(*context, "save_settings", CommandArgs::from_value(std::move(args).value()),
                         [&](CommandAnswer a) { answers.push_back(std::move(a)); });
    }
    EXPECT_TRUE(answers.empty()) << "answered before the write";
    shell.pass(kSettingsQuietPeriod);
    ASSERT_EQ(answers.size(), 2u);
    for (const CommandAnswer& answer : answers) {
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.text.starts_with("writing ")) << answer.text;
        EXPECT_NE(answer.text.find("settings.toml: "), std::string::npos) << answer.text;
    }
    EXPECT_EQ(state->settings->copy().chart_tab, "mem");

    std::filesystem::remove_all(file);
    EXPECT_EQ(save(R"({"settings":{"chart_tab":"mem","sort_column":"pid"}})"), CommandAnswer::null());
    EXPECT_EQ(load_user_settings().chart_tab, "mem");
    EXPECT_EQ(load_user_settings().sort_column, "pid");
}

// The end of the program writes a save still in its quiet period, and
// answers it; the quiet period's end then writes nothing more.
TEST_F(Commands, TheEndWritesASaveStillInItsQuietPeriod)
{
    const auto file = home.path() / "config/velto/settings.toml";
    std::vector<CommandAnswer> answers;
    auto args = parse_json(R"({"settings":{"chart_tab":"mem"}})");
    ASSERT_TRUE(args.ok());
    dispatch_command(*context, "save_settings", CommandArgs::from_value(std::move(args).value()),
                     [&](CommandAnswer a) { answers.push_back(std::move(a)); });
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_TRUE(save_unsaved_settings(*context, std::chrono::minutes(5)));
    EXPECT_EQ(load_user_settings().chart_tab, "mem");
    EXPECT_EQ(answers, std::vector<CommandAnswer>{CommandAnswer::null()});

    std::filesystem::remove(file);
    shell.pass(kSettingsQuietPeriod);
    EXPECT_FALSE(std::filesystem::exists(file)) << "written again";
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(Commands, StartNoticesAreAnsweredAsAList)
{
    EXPECT_EQ(call("get_start_notices"), value("[]"));
    state->start_notices = {"velto.toml could not be read: x; defaults in use", "a \"quoted\" one"};
    EXPECT_EQ(call("get_start_notices"),
              value(R"(["velto.toml could not be read: x; defaults in use","a \"quoted\" one"])"));
    // Told once: a page loaded again gets only what happened since.
    EXPECT_EQ(call("get_start_notices"), value("[]"));
    state->start_notices.push_back("later");
    EXPECT_EQ(call("get_start_notices"), value(R"(["later"])"));
}

TEST_F(Commands, TelemetryChoiceIsStoredButChangesNoClient)
{
    EXPECT_EQ(call("get_telemetry_prompted"), value("false"));
    EXPECT_EQ(call("set_telemetry_choice", R"({"enabled":false})"), CommandAnswer::null());
    EXPECT_EQ(call("get_telemetry_prompted"), value("true"));
    const std::string file = test::read_text(home.path() / "config/velto/settings.toml");
    EXPECT_NE(file.find("telemetry_prompted = true"), std::string::npos);
    EXPECT_NE(file.find(state->settings->copy().anonymous_id), std::string::npos);

    EXPECT_EQ(call("track_event", R"({"event":{"event":"tab_switch","tab":"gpu"}})"), CommandAnswer::null());
    EXPECT_EQ(call("track_event", R"({"event":{"event":"shutdown"}})").ok, false);
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<TelemetryEvent::TabSwitch>(sent[0].value).tab, "gpu");
}

TEST_F(Commands, KillRefusesAPidTheLatestSampleDoesNotShow)
{
    // Processes that cannot exist (beyond any pid_max), so nothing is hit.
    sample_processes(kNoSuchPid + 1, 3);
    const CommandAnswer answer = call_with("kill_process", kill_one(kill_target(424242, "gone", 7)));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Process had already ended: no process 424242 in the latest sample");
    EXPECT_TRUE(sent_events().empty());

    EXPECT_EQ(call_with("kill_processes", kill_list({})), value(R"("Killed all 0 processes")"));
    EXPECT_EQ(call_with("kill_processes", kill_list_of({424242, 0, 424242})),
              error("Killed 0/3 (3 failed): gone (PID 424242): Process had already ended: no process 424242 in the "
                    "latest sample; gone (PID 0): Process had already ended: no process 0 in the latest sample; gone "
                    "(PID 424242): Process had already ended: no process 424242 in the latest sample"));
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::get<TelemetryEvent::ProcessKill>(sent[0].value).success);
    EXPECT_FALSE(std::get<TelemetryEvent::ProcessKill>(sent[1].value).success);
}

// The kill commands take each process as the page's question named it: pid,
// name and start time, each checked. The pid-only form names no process and
// is refused, whatever its value; nothing is ever killed by a record that is
// refused.
TEST_F(Commands, KillRecordsNameEachProcessWhole)
{
    sample_processes(kNoSuchPid + 1, 3);
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const char* const bare_pid = "invalid args `pid` for command `kill_process`: a pid alone does not say which "
                                 "process to end; send `process` with its pid, name and start time";
    const char* const bare_pids = "invalid args `pids` for command `kill_processes`: pids alone do not say which "
                                  "processes to end; send `processes`, each with its pid, name and start time";
    const Case cases[] = {
        {"kill_process", R"({"pid":4242})", bare_pid},
        {"kill_process", R"({"pid":"12"})", bare_pid},
        {"kill_processes", R"({"pids":[4242]})", bare_pids},
        {"kill_processes", R"({"pids":[]})", bare_pids},
        {"kill_process", R"({"process":{"pid":"12","name":"a","start_time":"1"}})",
         R"(invalid args `process` for command `kill_process`: key `pid`: invalid type: string "12", expected u32)"},
        {"kill_process", R"({"process":{"pid":-1,"name":"a","start_time":"1"}})",
         "invalid args `process` for command `kill_process`: key `pid`: invalid value: integer `-1`, expected u32"},
        {"kill_process", R"({"process":{"pid":4294967296,"name":"a","start_time":"1"}})",
         "invalid args `process` for command `kill_process`: key `pid`: invalid value: integer `4294967296`, "
         "expected u32"},
        {"kill_process", R"({"process":{"pid":1.5,"name":"a","start_time":"1"}})",
         "invalid args `process` for command `kill_process`: key `pid`: invalid type: floating point `1.5`, expected "
         "u32"},
        {"kill_process", R"({"process":{"pid":12,"name":null,"start_time":"1"}})",
         "invalid args `process` for command `kill_process`: key `name`: invalid type: null, expected a string"},
        // A script's number cannot hold every start time: only text is taken.
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":133801234567890123}})",
         "invalid args `process` for command `kill_process`: key `start_time`: invalid type: integer "
         "`133801234567890123`, expected a start time in decimal digits"},
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":""}})",
         R"(invalid args `process` for command `kill_process`: key `start_time`: invalid value: string "", expected )"
         "a start time in decimal digits"},
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":"-5"}})",
         R"(invalid args `process` for command `kill_process`: key `start_time`: invalid value: string "-5", )"
         "expected a start time in decimal digits"},
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":"+5"}})",
         R"(invalid args `process` for command `kill_process`: key `start_time`: invalid value: string "+5", )"
         "expected a start time in decimal digits"},
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":"12a"}})",
         R"(invalid args `process` for command `kill_process`: key `start_time`: invalid value: string "12a", )"
         "expected a start time in decimal digits"},
        {"kill_process", R"({"process":{"pid":12,"name":"a","start_time":"18446744073709551616"}})",
         R"(invalid args `process` for command `kill_process`: key `start_time`: invalid value: string )"
         R"("18446744073709551616", expected a start time in decimal digits)"},
        {"kill_process", R"({"process":{"pid":12,"name":"a"}})",
         "invalid args `process` for command `kill_process`: missing field `start_time`"},
        {"kill_process", R"({"process":{"name":"a","start_time":"1"}})",
         "invalid args `process` for command `kill_process`: missing field `pid`"},
        {"kill_process", R"({"process":{"pid":12,"pid":13,"name":"a","start_time":"1"}})",
         "invalid args `process` for command `kill_process`: duplicate field `pid`"},
        {"kill_process", R"({"process":[12,"a","1"]})",
         "invalid args `process` for command `kill_process`: invalid type: sequence, expected a process (pid, name "
         "and start time)"},
        {"kill_processes", R"({"processes":[{"pid":1,"name":"a","start_time":"9"},{"pid":2,"name":"b"}]})",
         "invalid args `processes` for command `kill_processes`: element 1: missing field `start_time`"},
        // The one form is read, whatever else the record holds: other keys are skipped.
        {"kill_process", R"({"pid":5,"process":{"pid":424242,"name":"a","start_time":"1","cpu":2}})",
         "Process had already ended: no process 424242 in the latest sample"},
        {"kill_processes",
         R"({"pids":[5],"processes":[{"pid":424242,"name":"a","start_time":"18446744073709551615"}]})",
         "Killed 0/1 (1 failed): a (PID 424242): Process had already ended: no process 424242 in the latest sample"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), error(c.error)) << c.command << " " << c.args;
    // Only the two lists that were read counted a kill.
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(std::get<TelemetryEvent::ProcessKill>(sent[0].value).success);
}

// Each entry is checked against the process it names, on its own: one whose
// pid now belongs to another process (another start, or another name) is
// left alone and named in the answer, and the others are still ended.
TEST_F(Commands, KillEndsOnlyTheProcessEachEntryNames)
{
    test::SleepingChild first = test::SleepingChild::start();
    test::SleepingChild second = test::SleepingChild::start();
    // The latest sample shows both as they are now.
    state->latest_snapshot->with([&](Snapshot& s) { s.processes = {first.row, second.row}; });
    const std::string changed_hands =
        "Process had already ended: PID " + std::to_string(second.row.pid) + " now belongs to another process";
    const Value earlier = kill_target(second.row.pid, second.row.name, second.row.start_time - 1);
    const Value renamed = kill_target(second.row.pid, "other-" + second.row.name, second.row.start_time);

    EXPECT_EQ(call_with("kill_process", kill_one(earlier)), error(changed_hands));
    EXPECT_EQ(call_with("kill_process", kill_one(renamed)), error(changed_hands));
    EXPECT_TRUE(sent_events().empty());
    EXPECT_EQ(call_with("kill_processes", kill_list({kill_target(first.row), earlier})),
              error("Killed 1/2 (1 failed): " + second.row.name + " (PID " + std::to_string(second.row.pid) +
                    "): " + changed_hands));
    EXPECT_TRUE(first.process.wait_for_exit(std::chrono::seconds(20)));
    EXPECT_TRUE(second.process.is_running()) << "a process the page did not name was ended";

    EXPECT_EQ(call_with("kill_process", kill_one(kill_target(second.row))),
              value("\"Killed PID " + std::to_string(second.row.pid) + "\""));
    EXPECT_TRUE(second.process.wait_for_exit(std::chrono::seconds(20)));
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(std::get<TelemetryEvent::ProcessKill>(sent[0].value).success);
    EXPECT_TRUE(std::get<TelemetryEvent::ProcessKill>(sent[1].value).success);
}

// The page is given each process's start time, as text: on Windows it counts
// 100 ns steps since 1601, beyond what a script's number holds exactly.
TEST_F(Commands, SnapshotGivesThePageEachProcesssStartTimeAsText)
{
    state->latest_snapshot->with([&](Snapshot& s) {
        s.processes.resize(2);
        s.processes[0].pid = 7;
        s.processes[0].start_time = 133801234567890123;
        s.processes[1].pid = 8;
        s.processes[1].start_time = 0;
    });
    const auto answer = parse_json(call("get_snapshot").text);
    ASSERT_TRUE(answer.ok());
    const Value* processes = answer->find("processes");
    ASSERT_TRUE(processes != nullptr && processes->kind() == Value::Kind::Array);
    std::vector<std::string> starts;
    for (const Value& process : processes->as_array()) {
        const Value* start = process.find("start_time");
        starts.push_back(start != nullptr && start->kind() == Value::Kind::String ? start->as_string() : "none");
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"133801234567890123", "0"}));
}

TEST_F(Commands, APickerThatVanishesAnswersTheClosedChannelError)
{
    shell.drop_picker = true;
    EXPECT_EQ(call("plugins_pick_file"), error("receiving on a closed channel"));
}

TEST_F(Commands, APickerThatRefusesToOpenAnswersWhyAndAllowsNoInstall)
{
    shell.picked = "/home/someone/probe";
    shell.picker_refusal = "A file picker is already open";
    EXPECT_EQ(call("plugins_pick_file"), error("A file picker is already open"));
    EXPECT_EQ(call("plugins_add", R"({"path":"/home/someone/probe","args":[]})"),
              error("not chosen in the plugin file picker: /home/someone/probe"));
}

// An argument of a megabyte is not repeated whole in an error answer: its
// beginning and end stay, with the outer message and the cause.
TEST_F(Commands, ErrorAnswersCutAQuotedArgumentShort)
{
    const std::string name(1 << 20, 'n');
    const CommandAnswer removed = call("plugins_remove", R"({"name":")" + name + R"("})");
    EXPECT_FALSE(removed.ok);
    EXPECT_LE(removed.text.size(), kLongestErrorAnswer);
    EXPECT_TRUE(removed.text.starts_with("no managed plugin named 'nnnn")) << removed.text.substr(0, 80);
    EXPECT_TRUE(removed.text.ends_with("nnnn'")) << removed.text.substr(removed.text.size() - 80);
    EXPECT_NE(removed.text.find("bytes left out"), std::string::npos);

    const CommandAnswer unknown = command_not_found(name);
    EXPECT_LE(unknown.text.size(), kLongestErrorAnswer);
    EXPECT_TRUE(unknown.text.starts_with("Command nnnn") && unknown.text.ends_with("nnnn not found"));
    // Short texts, and characters of several bytes at the cut, stay whole.
    EXPECT_EQ(shortened_error_text("no managed plugin named 'x'"), "no managed plugin named 'x'");
    EXPECT_EQ(shortened_error_text(std::string(kLongestErrorAnswer, 'a')), std::string(kLongestErrorAnswer, 'a'));
    std::string accents;
    for (int i = 0; i < 2000; ++i) accents += "\u00e9";
    EXPECT_TRUE(is_valid_utf8(shortened_error_text(accents)));
    // A cut text, its mark included, keeps within the limit at every length.
    for (const std::size_t size : {kLongestErrorAnswer + 1, kLongestErrorAnswer + 100, std::size_t{1} << 20})
        EXPECT_LE(shortened_error_text(std::string(size, 'a')).size(), kLongestErrorAnswer) << size;
    EXPECT_LE(shortened_error_text(accents).size(), kLongestErrorAnswer);
}

// The keys of one object of the browser tests' contract,
// `const <object> = { ... };`, as `key` finds them.
std::vector<std::string> contract_keys(const std::string& object, const std::regex& key)
{
    std::ifstream in(std::string(VELTO_TEST_SOURCE_DIR) + "/browser/lib/contract.js");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = text.find("const " + object + " = {");
    const std::size_t end = text.find("\n};", start);
    std::vector<std::string> keys;
    if (start == std::string::npos || end == std::string::npos) return keys;
    const std::string body = text.substr(start, end - start);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

// The browser tests check the page's calls against their own list of the
// commands and of the settings keys: both lists are the program's.
TEST(CommandList, TheBrowserTestsContractListsTheSameCommandsAndSettings)
{
    std::vector<std::string> commands;
    for (std::string_view name : command_names()) commands.emplace_back(name);
    // One command a line, its argument keys inside braces.
    EXPECT_EQ(contract_keys("COMMANDS", std::regex(R"(\n  ([a-z_]+): \{)")), commands);

    std::vector<std::string> settings;
    for (const SettingsKey& key : kSettingsKeys) settings.emplace_back(key.name);
    EXPECT_EQ(contract_keys("SETTINGS_FIELDS", std::regex(R"(([a-z_]+): ')")), settings);
}

} // namespace
} // namespace velto::gui
