// The command bridge's contract: names, argument errors, answers and what
// each command changes, through dispatch_command with a recording shell.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>

#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/unicode.hpp"
#include "telemetry/release.hpp"
#include "support/canned_server.hpp"
#include "support/read_only_folder.hpp"
#include "support/sleeping_child.hpp"
#include "support/temp_dir.hpp"
#include "window/link_rule.hpp"

namespace velto::gui {
namespace {

using test::ScopedEnv;
using test::TempDir;

class RecordingShell final : public Shell {
public:
    void show_main_window() override { calls.push_back("show"); }
    void toggle_main_window() override { calls.push_back("toggle"); }
    void quit_app() override { calls.push_back("quit"); }
    Status open_link(const std::string& url) override
    {
        calls.push_back("open " + url);
        if (!links.allows(url)) return Error("refused " + url);
        return {};
    }
    Status open_file(const std::filesystem::path& file, const std::string& fragment) override
    {
        calls.push_back("open file " + file.string() + (fragment.empty() ? "" : "#" + fragment));
        return {};
    }
    Result<std::filesystem::path> resource_dir() override { return std::filesystem::path("/opt/velto/share"); }
    void pick_plugin_file(std::function<void(std::optional<std::string>)> done) override
    {
        if (drop_picker) return; // the picker goes away without a word
        done(picked);
    }
    void update_tray(const Snapshot& snapshot, const UserSettings& settings) override
    {
        calls.push_back("tray " + settings.tray_display_mode + " " + snapshot.hostname);
    }

    LinkRule links{R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"};
    std::vector<std::string> calls;
    std::optional<std::string> picked;
    bool drop_picker = false;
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
        context.reset(new CommandContext{*state, shell, inline_executor, inline_executor, {}});
    }

    CommandAnswer call(std::string_view name, std::string_view args_json = "{}")
    {
        auto args = parse_json(args_json);
        EXPECT_TRUE(args.ok()) << args_json;
        return call_with(name, CommandArgs::from_value(std::move(args).value()));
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

    static Value pid_list(const std::vector<std::uint32_t>& pids)
    {
        std::vector<Value> items;
        items.reserve(pids.size());
        for (std::uint32_t pid : pids) items.push_back(Value::integer(pid));
        return Value::object({{"pids", Value::array(std::move(items))}});
    }

    // Above the largest pid_max Linux allows.
    static constexpr std::uint32_t kNoSuchPid = 5'000'000;

    // `count` pids no sample lists: each one fails without a signal.
    static std::vector<std::uint32_t> unlisted_pids(std::size_t count)
    {
        std::vector<std::uint32_t> pids(count);
        for (std::size_t i = 0; i < pids.size(); ++i) pids[i] = kNoSuchPid - static_cast<std::uint32_t>(i % 1000);
        return pids;
    }

    TempDir home;
    ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    RecordingShell shell;
    Inline inline_executor;
    std::optional<Receiver<TelemetryEvent>> events;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandContext> context;
};

// The processor time this thread has used.
std::chrono::nanoseconds thread_cpu_time()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

CommandAnswer error(std::string text) { return CommandAnswer::error(std::move(text)); }
CommandAnswer value(std::string json) { return CommandAnswer::value(std::move(json)); }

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
         "invalid args `pid` for command `kill_process`: command kill_process missing required key pid"},
        {"kill_process", R"({"pid":"12"})",
         R"(invalid args `pid` for command `kill_process`: invalid type: string "12", expected u32)"},
        {"kill_process", R"({"pid":-1})",
         "invalid args `pid` for command `kill_process`: invalid value: integer `-1`, expected u32"},
        {"kill_process", R"({"pid":4294967296})",
         "invalid args `pid` for command `kill_process`: invalid value: integer `4294967296`, expected u32"},
        {"kill_process", R"({"pid":1.5})",
         "invalid args `pid` for command `kill_process`: invalid type: floating point `1.5`, expected u32"},
        {"kill_processes", R"({"pids":[1,"2",3]})",
         R"(invalid args `pids` for command `kill_processes`: invalid type: string "2", expected u32)"},
        {"kill_processes", R"({"pids":5})",
         "invalid args `pids` for command `kill_processes`: invalid type: integer `5`, expected a sequence"},
        {"save_settings", "{}",
         "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
        {"save_settings", R"({"settings":{"chart_tab":null}})",
         "invalid args `settings` for command `save_settings`: invalid type: null, expected a string"},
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
              error("invalid args `pid` for command `kill_process`: command kill_process expected a value for key pid "
                    "but the IPC call used a bytes payload"));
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

// What the page shows about this program: the notice, the interval the
// sampler runs at, and the folder the download of the snapshot text goes to.
TEST_F(Commands, PlatformInfoTellsTheIntervalInForceAndTheDownloadsFolder)
{
    ScopedEnv home_env{"HOME", home.path().string()};
    std::filesystem::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    g_reload_user_special_dirs_cache();
    const std::string folder = (home.path() / "Fetched").string();

    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{500, 1000}, {0, 1000}, {1000, 1000}, {3000, 3000}};
    for (const auto& [refresh_ms, interval_ms] : cases) {
        state->config.general.refresh_ms = refresh_ms;
        EXPECT_EQ(call("get_platform_info"),
                  value(R"({"title":"No GPU","body":"No GPU detected","interval_ms":)" + std::to_string(interval_ms) +
                        R"(,"downloads_dir":)" + json_quote(folder) + "}"))
            << refresh_ms;
    }
    g_reload_user_special_dirs_cache();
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
                                                     "open file /opt/velto/share/manual.html"}));
}

// The manual opens at its top, or at the chapter the page names.
TEST_F(Commands, OpenManualOpensTheNamedChapter)
{
    struct Case {
        const char* args;
        CommandAnswer answer;
        const char* opened; // nothing opened when empty
    };
    const Case cases[] = {
        {"{}", CommandAnswer::null(), "open file /opt/velto/share/manual.html"},
        {R"({"section":"plugins"})", CommandAnswer::null(), "open file /opt/velto/share/manual.html#plugins"},
        {R"({"section":"terminal-keys"})", CommandAnswer::null(),
         "open file /opt/velto/share/manual.html#terminal-keys"},
        {R"({"section":"../index.html#x"})", error(R"(the manual has no chapter named "../index.html#x")"), ""},
        {R"({"section":""})", error(R"(the manual has no chapter named "")"), ""},
        {R"({"section":7})",
         error("invalid args `section` for command `open_manual`: invalid type: integer `7`, expected a string"), ""},
    };
    for (const Case& c : cases) {
        shell.calls.clear();
        EXPECT_EQ(call("open_manual", c.args), c.answer) << c.args;
        EXPECT_EQ(shell.calls, *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.args;
    }
}

TEST_F(Commands, SaveSettingsKeepsTheProgramsOwnKeysAndDefaultsTheRest)
{
    const UserSettings before = state->settings->copy();
    EXPECT_EQ(call("save_settings", R"({"settings":{"chart_tab":"gpu","anonymous_id":"forged","telemetry_prompted":true,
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

    // Keys left out go back to their defaults; no tray without enable_tray.
    EXPECT_EQ(call("save_settings", R"({"settings":{"enable_tray":false}})"), CommandAnswer::null());
    EXPECT_EQ(state->settings->copy().chart_tab, "cpu");
    EXPECT_EQ(shell.calls.size(), 1u);
    // The page reads back what was saved, the program's own keys with it.
    const CommandAnswer got = call("get_settings");
    ASSERT_TRUE(got.ok) << got.text;
    const auto json = nlohmann::json::parse(got.text);
    EXPECT_EQ(json.size(), 16u);
    EXPECT_EQ(json.at("chart_tab"), "cpu");
    EXPECT_EQ(json.at("enable_tray"), false);
    EXPECT_EQ(json.at("anonymous_id"), before.anonymous_id);
}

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
    EXPECT_EQ(call("save_settings",
                   R"({"settings":{"enable_tray":false,"sort_column":"cpu","anonymous_id":")" + id + R"("}})"),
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
    EXPECT_EQ(call("save_settings", R"({"settings":{"enable_tray":false,"sort_column":"cpu","anonymous_id":")" + id +
                                        R"(","tray_display_mode":"chart"}})"),
              CommandAnswer::null());
    EXPECT_EQ(load_user_settings().sort_column, "pid");
    EXPECT_EQ(load_user_settings().tray_display_mode, "chart");

    // A save that failed leaves its keys to the next one.
    text = test::read_text(file);
    std::filesystem::remove(file);
    home.write("config/velto/settings.toml/blocked", "a folder where the file goes");
    EXPECT_FALSE(call("save_settings", R"({"settings":{"enable_tray":false,"sort_column":"name","anonymous_id":")" +
                                           id + R"(","tray_display_mode":"chart"}})")
                     .ok);
    std::filesystem::remove_all(file);
    home.write("config/velto/settings.toml", text);
    EXPECT_EQ(call("set_telemetry_choice", R"({"enabled":true})"), CommandAnswer::null());
    EXPECT_EQ(load_user_settings().sort_column, "name");
}

TEST_F(Commands, StartNoticesAreAnsweredAsAList)
{
    EXPECT_EQ(call("get_start_notices"), value("[]"));
    state->start_notices = {"velto.toml could not be read: x; defaults in use", "a \"quoted\" one"};
    EXPECT_EQ(call("get_start_notices"),
              value(R"(["velto.toml could not be read: x; defaults in use","a \"quoted\" one"])"));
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
    const CommandAnswer answer = call("kill_process", R"({"pid":424242})");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("Access denied or not found: ")) << answer.text;
    EXPECT_TRUE(sent_events().empty());

    EXPECT_EQ(call("kill_processes", R"({"pids":[]})"), value(R"("Killed all 0 processes")"));
    EXPECT_EQ(call("kill_processes", R"({"pids":[424242,0,424242]})"),
              error("Killed 0/3 (3 failed): PID 424242: Access denied or not found: no process 424242 in the latest "
                    "sample; PID 0: Access denied or not found: no process 0 in the latest sample; PID 424242: Access "
                    "denied or not found: no process 424242 in the latest sample"));
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::get<TelemetryEvent::ProcessKill>(sent[0].value).success);
    EXPECT_FALSE(std::get<TelemetryEvent::ProcessKill>(sent[1].value).success);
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

    const std::string refusal = "Velto does not end itself or a process it runs under or needs";
    EXPECT_EQ(call("kill_process", R"({"pid":)" + std::to_string(me.pid) + "}"), error(refusal));
    EXPECT_EQ(call("kill_processes", R"({"pids":[)" + std::to_string(me.pid) + "]}"),
              error("Killed 0/1 (1 failed): " + me.name + " (PID " + std::to_string(me.pid) + "): " + refusal));
}

// A list of pids is looked up in the latest sample as a whole: one that is
// longer than the sample's process list is refused before anything is
// touched, and a long list costs no search of the sample per pid.
TEST_F(Commands, KillListsAreCheckedAgainstTheLatestSampleAsAWhole)
{
    const auto unlisted = [](std::uint32_t pid) {
        return "PID " + std::to_string(pid) + ": Access denied or not found: no process " + std::to_string(pid) +
               " in the latest sample";
    };
    struct Case {
        const char* what;
        std::size_t processes;
        std::size_t pids;
        std::string answer;
    };
    const Case cases[] = {
        {"one more pid than processes", 3, 4, "Refused 4 pids: the latest sample lists 3 processes"},
        {"a million pids", 300, 1'000'000, "Refused 1000000 pids: the latest sample lists 300 processes"},
        {"as many pids as processes, none listed", 60'000, 60'000,
         "Killed 0/60000 (60000 failed): " + unlisted(kNoSuchPid) + "; " + unlisted(kNoSuchPid - 1) + "; " +
             unlisted(kNoSuchPid - 2) + "; and 59997 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample_processes(kNoSuchPid + 1, c.processes);
        EXPECT_EQ(call_with("kill_processes", CommandArgs::from_value(pid_list(unlisted_pids(c.pids)))),
                  error(c.answer));
        const auto sent = sent_events();
        EXPECT_EQ(sent.size(), c.answer.starts_with("Refused") ? 0u : 1u);
    }

    // Twenty times the pids against twenty times the processes: about twenty
    // times the work when each pid is looked up, four hundred times when each
    // one searches the sample. Counted in this thread's processor time, the
    // least of a few runs, so other work on the machine hardly moves it.
    auto cost = [&](std::size_t count, int runs) {
        sample_processes(kNoSuchPid + 1, count);
        const CommandArgs args = CommandArgs::from_value(pid_list(unlisted_pids(count)));
        auto least = std::chrono::nanoseconds::max();
        for (int run = 0; run < runs; ++run) {
            const auto started = thread_cpu_time();
            const CommandAnswer answer = call_with("kill_processes", args);
            least = std::min(least, thread_cpu_time() - started);
            EXPECT_FALSE(answer.ok);
            EXPECT_TRUE(answer.text.starts_with(fmt::format("Killed 0/{} ({} failed): ", count, count))) << answer.text;
        }
        sent_events();
        return least;
    };
    const auto small = cost(3'000, 5);
    const auto large = cost(60'000, 3);
    EXPECT_LT(large, 100 * small) << "3,000 pids: " << small.count() << " ns, 60,000 pids: " << large.count()
                                  << " ns of processor time";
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
    // Said in the window's words: the list's uninstall button, not a terminal command.
    EXPECT_EQ(call("plugins_add", add),
              error("plugin 'Gauge' is already installed \u2014 uninstall it in the plugin list (\u2715) first"));

    // A file the system cannot start is refused, its reason in the one message the page shows.
    const std::string text = home.write("settings.orig.toml", "refresh_ms = 500\n").string();
    shell.picked = text;
    EXPECT_EQ(call("plugins_pick_file"), value("\"" + text + "\""));
    EXPECT_EQ(call("plugins_add", R"({"path":")" + text + R"(","args":[]})"),
              error(text + " is not a program this system can run: it is neither an executable (ELF) nor a script "
                           "whose first line names its interpreter (#!)"));

    EXPECT_EQ(call("plugins_set_enabled", R"({"name":"Gauge","enabled":false})"), CommandAnswer::null());
    EXPECT_NE(call("plugins_list").text.find(R"("enabled":false)"), std::string::npos);
    EXPECT_EQ(call("plugins_remove", R"({"name":"nope"})"), error("no managed plugin named 'nope'"));
    EXPECT_EQ(call("plugins_remove", R"({"name":"Gauge"})"), CommandAnswer::null());
    EXPECT_EQ(call("plugins_list"), value("[]"));
    EXPECT_FALSE(std::filesystem::exists(installed));
}

TEST_F(Commands, APickerThatVanishesAnswersTheClosedChannelError)
{
    shell.drop_picker = true;
    EXPECT_EQ(call("plugins_pick_file"), error("receiving on a closed channel"));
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

// An argument of a megabyte is not repeated whole in an error answer: its
// beginning and end stay, with the outer message and the cause.
TEST_F(Commands, ErrorAnswersCutAQuotedArgumentShort)
{
    const std::string name(1 << 20, 'n');
    const CommandAnswer removed = call("plugins_remove", R"({"name":")" + name + R"("})");
    EXPECT_FALSE(removed.ok);
    EXPECT_LE(removed.text.size(), kLongestErrorAnswer + 64);
    EXPECT_TRUE(removed.text.starts_with("no managed plugin named 'nnnn")) << removed.text.substr(0, 80);
    EXPECT_TRUE(removed.text.ends_with("nnnn'")) << removed.text.substr(removed.text.size() - 80);
    EXPECT_NE(removed.text.find("bytes left out"), std::string::npos);

    const CommandAnswer unknown = command_not_found(name);
    EXPECT_LE(unknown.text.size(), kLongestErrorAnswer + 64);
    EXPECT_TRUE(unknown.text.starts_with("Command nnnn") && unknown.text.ends_with("nnnn not found"));
    // Short texts, and characters of several bytes at the cut, stay whole.
    EXPECT_EQ(shortened_error_text("no managed plugin named 'x'"), "no managed plugin named 'x'");
    EXPECT_EQ(shortened_error_text(std::string(kLongestErrorAnswer, 'a')), std::string(kLongestErrorAnswer, 'a'));
    std::string accents;
    for (int i = 0; i < 2000; ++i) accents += "\u00e9";
    EXPECT_TRUE(is_valid_utf8(shortened_error_text(accents)));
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
