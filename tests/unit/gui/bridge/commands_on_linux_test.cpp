// The commands where they meet Linux itself: its error texts, its processes
// and a plugin program of the build.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json_read.hpp"
#include "data/processes.hpp"
#include "support/canned_server.hpp"
#include "support/read_only_folder.hpp"
#include "support/sleeping_child.hpp"
#include "support/zombie_child.hpp"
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

// The processor time this thread has used.
std::chrono::nanoseconds thread_cpu_time()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(Commands, FailedSettingsWriteAnswersWithItsCauseAndKeepsTheChange)
{
    // The settings folder would have to be made inside a file.
    home.write("config", "not a folder");
    const std::string creating = "creating " + (home.path() / "config/velto").string() + ": ";
    const CommandAnswer saved = save(R"({"settings":{"chart_tab":"net"}})");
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
    EXPECT_EQ(save(R"({"settings":{"chart_tab":")" + huge + R"("}})"),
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

    const std::string refusal = "Velto does not end itself or a process it runs under or needs";
    EXPECT_EQ(call_with("kill_process", kill_one(kill_target(me))), error(refusal));
    EXPECT_EQ(call_with("kill_processes", kill_list({kill_target(me)})),
              error("Killed 0/1 (1 failed): " + me.name + " (PID " + std::to_string(me.pid) + "): " + refusal));
}

// No signal ends a kernel thread: the page is answered with the refusal,
// never with a kill done.
TEST_F(Commands, KillOfAKernelThreadAnswersTheRefusal)
{
    const auto kthreadd = test::sampled_entry(2);
    if (!kthreadd || kthreadd->name != "kthreadd") GTEST_SKIP() << "no kernel threads in sight (a PID namespace)";
    Snapshot s;
    ProcessStats row;
    row.pid = kthreadd->pid;
    row.name = kthreadd->name;
    row.start_time = kthreadd->start_time;
    s.processes = {row};
    state->latest_snapshot->set(s);
    EXPECT_EQ(call_with("kill_process", kill_one(kill_target(row))), error("Kernel threads cannot be ended"));
}

// The page is told which rows are kernel threads, as the sampler found them,
// so that it offers no kill of one.
TEST_F(Commands, SnapshotNamesTheKernelThreads)
{
    const auto kthreadd = test::sampled_entry(2);
    if (!kthreadd || kthreadd->name != "kthreadd") GTEST_SKIP() << "no kernel threads in sight (a PID namespace)";
    const test::SleepingChild child = test::SleepingChild::start();
    const auto self = test::sampled_entry(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self.has_value());
    Snapshot s;
    for (const platform::ProcessEntry& entry : {*kthreadd, *self})
        s.processes.push_back(make_process_stats(entry, {}).value());
    s.processes.push_back(child.row);
    state->latest_snapshot->set(s);
    const auto answer = parse_json(call("get_snapshot").text);
    ASSERT_TRUE(answer.ok());
    const Value* listed = answer->find("kernel_thread_pids");
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->kind(), Value::Kind::Array);
    ASSERT_EQ(listed->as_array().size(), 1u);
    EXPECT_EQ(listed->as_array()[0].as_integer(), 2);
}

// A list of pids is looked up in the latest sample as a whole: one that is
// longer than the sample's process list is refused before anything is
// touched, and a long list costs no search of the sample per pid.
// A process the latest sample listed that ended before the kill: said to
// have ended, not to be out of reach. A list of one that was ended names one
// process.
TEST_F(Commands, KillOfAProcessThatHadJustEndedSaysSo)
{
    test::SleepingChild ended = test::SleepingChild::start();
    test::SleepingChild alive = test::SleepingChild::start();
    state->latest_snapshot->with([&](Snapshot& s) { s.processes = {ended.row, alive.row}; });
    ended.process.terminate_and_reap();

    const CommandAnswer single = call_with("kill_process", kill_one(kill_target(ended.row)));
    EXPECT_FALSE(single.ok);
    EXPECT_TRUE(single.text.starts_with("Process had already ended: ")) << single.text;
    const CommandAnswer listed = call_with("kill_processes", kill_list({kill_target(ended.row)}));
    EXPECT_TRUE(listed.text.starts_with(
        fmt::format("Killed 0/1 (1 failed): sleep (PID {}): Process had already ended: ", ended.row.pid)))
        << listed.text;

    EXPECT_EQ(call_with("kill_processes", kill_list({kill_target(alive.row)})), value(R"("Killed 1 process")"));
    EXPECT_TRUE(alive.process.wait_for_exit(std::chrono::seconds(20)));

    // Ended as much when its parent never reaps it.
    test::UnreapedChild unreaped = test::UnreapedChild::start();
    state->latest_snapshot->with([&](Snapshot& s) { s.processes = {unreaped.row}; });
    unreaped.end();
    EXPECT_EQ(call_with("kill_process", kill_one(kill_target(unreaped.row))),
              error("Process had already ended: " + system_error_text(ESRCH)));
}

TEST_F(Commands, KillListsAreCheckedAgainstTheLatestSampleAsAWhole)
{
    const auto unlisted = [](std::uint32_t pid) {
        return "gone (PID " + std::to_string(pid) + "): Process had already ended: no process " + std::to_string(pid) +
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
        EXPECT_EQ(call_with("kill_processes", kill_list_of(unlisted_pids(c.pids))), error(c.answer));
        const auto sent = sent_events();
        EXPECT_EQ(sent.size(), c.answer.starts_with("Refused") ? 0u : 1u);
    }

    // Twenty times the pids against twenty times the processes: about twenty
    // times the work when each pid is looked up, four hundred times when each
    // one searches the sample. Counted in this thread's processor time, the
    // least of a few runs, so other work on the machine hardly moves it.
    auto cost = [&](std::size_t count, int runs, std::chrono::nanoseconds& least) {
        sample_processes(kNoSuchPid + 1, count);
        const CommandArgs args = kill_list_of(unlisted_pids(count));
        least = std::chrono::nanoseconds::max();
        for (int run = 0; run < runs; ++run) {
            const auto started = thread_cpu_time();
            const CommandAnswer answer = call_with("kill_processes", args);
            least = std::min(least, thread_cpu_time() - started);
            ASSERT_FALSE(answer.ok);
            EXPECT_TRUE(answer.text.starts_with(fmt::format("Killed 0/{} ({} failed): ", count, count))) << answer.text;
        }
        sent_events();
    };
    std::chrono::nanoseconds small{};
    std::chrono::nanoseconds large{};
    cost(3'000, 5, small);
    cost(60'000, 3, large);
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

    // A probe that got no reply still installs; the answer adds what it saw, escaped.
    const std::string unnamed = R"({"name":"velto-fake-plugin","binary_path":")" + installed +
                                R"(","description":"","version":"","author":"","args":["garbage"],"enabled":true)";
    EXPECT_EQ(call("plugins_add", R"({"path":")" + plugin + R"(","args":["garbage"]})"),
              value(unnamed +
                    R"(,"probe_failure":"parse probe response: not json \\x1b[31mred\\x1b[0m: parse error at )"
                    R"(line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"})"));
    EXPECT_EQ(call("plugins_list"), value("[" + unnamed + "}]"));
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
    CommandContext holding{*state, shell, inline_executor, held, inline_executor, {}};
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
    CommandContext refused{*state, shell, inline_executor, refusing, inline_executor, {}};
    answers.clear();
    check(refused);
    check(refused);
    EXPECT_EQ(answers, std::vector<CommandAnswer>(2, error("the release check could not start: no thread could be "
                                                           "started: Resource temporarily unavailable")));
}

} // namespace
} // namespace velto::gui
