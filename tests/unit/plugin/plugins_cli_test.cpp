// `velto-tui plugins ...` driven from outside on a temporary per-user folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "platform/process.hpp"
#include "plugin/store.hpp"
#include "plugins_cli_fixture.hpp"
#include "support/wait_until.hpp"

namespace velto {
namespace {

using test::PluginsCommand;
using test::restart_line;

// Listing only reads: nothing is created, so it also works where nothing can be.
TEST_P(PluginsCommand, ListsAnEmptyRegistryAndCreatesNothing)
{
    expect_output(run({"list"}), 0,
                  "No plugins installed.\n\nAdd one with:\n  velto-tui plugins add <path-to-binary>\n\n"
                  "Managed dir: " +
                      plugins_dir().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(plugins_dir().parent_path()));
}

// A change that finds no plugin to change creates nothing: neither the
// per-user folder nor, where that is there, the plugins folder or a lock.
TEST_P(PluginsCommand, FailedChangesOfAMissingRegistryCreateNothing)
{
    const std::filesystem::path velto = plugins_dir().parent_path();
    for (const bool folder_there : {false, true}) {
        SCOPED_TRACE(folder_there ? "the per-user folder there" : "nothing there");
        if (folder_there) std::filesystem::create_directories(velto);
        for (const char* action : {"remove", "enable", "disable"}) {
            SCOPED_TRACE(action);
            expect_output(run({action, "nothing"}), 1, "", "error: no managed plugin named 'nothing'\n");
            EXPECT_EQ(std::filesystem::exists(velto), folder_there);
            EXPECT_EQ(test::list_names(velto), std::vector<std::string>{});
        }
    }
}

// The first line names a version only where the plugin gave one, and a
// plugin its manifest did not name is told to be named after its file.
TEST_P(PluginsCommand, AnInstallTellsOnlyWhatThePluginSaid)
{
    const struct {
        const char* file;
        std::vector<std::string> args;
        std::string first_line;
        std::string probe_line; // none when empty
    } cases[] = {
        {"versioned.bin", {"answer", "--name", "Versioned", "--version", "1.2"}, "installed Versioned v1.2", ""},
        {"unversioned.bin", {"answer", "--name", "Unversioned"}, "installed Unversioned", ""},
        {"plain.bin", {"answer"}, "installed plain.bin", "answered with no manifest; named after its file"},
        {"nameless.bin",
         {"answer", "--version", "3"},
         "installed nameless.bin v3",
         "its manifest gave no name; named after its file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const test::ProgramRun added = add(c.file, c.args);
        ASSERT_EQ(added.exit_code, 0) << added.err;
        EXPECT_EQ(added.out.substr(0, added.out.find('\n')), "\u2713 " + c.first_line);
        const std::size_t probe = added.out.find("\n  probe:  ");
        if (c.probe_line.empty()) {
            EXPECT_EQ(probe, std::string::npos) << added.out;
        } else {
            ASSERT_NE(probe, std::string::npos) << added.out;
            EXPECT_EQ(added.out.substr(probe + 1, added.out.find('\n', probe + 1) - probe - 1),
                      "  probe:  " + c.probe_line);
        }
    }
}

// Six installs at once, in a few rounds: every one is registered, none lost
// to another's rewrite of plugins.toml, and no executable is left without
// its entry. Plugins that answer no probe, so each is named after its file
// however long six probes at once take on a busy machine.
TEST_P(PluginsCommand, ConcurrentAddsAllLand)
{
    constexpr int kRounds = 3;
    constexpr int kAdds = 6;
    std::filesystem::create_directories(home.path() / "downloads");
    std::vector<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<test::ProgramRun> runs(kAdds);
        std::vector<std::thread> adds;
        for (std::size_t i = 0; i < kAdds; ++i) {
            const std::string file = "R" + std::to_string(round) + "P" + std::to_string(i) + ".bin";
            expected.push_back(file);
            adds.emplace_back([&, i, file] { runs[i] = add(file, {"exit"}); });
        }
        for (std::thread& t : adds) t.join();
        for (const test::ProgramRun& r : runs) EXPECT_EQ(r.exit_code, 0) << r.err;
    }

    const auto entries = load_managed_plugins(registry());
    ASSERT_TRUE(entries.ok()) << entries.error().full();
    std::vector<std::string> registered;
    for (const ManagedPluginEntry& e : *entries) registered.push_back(e.name);
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(test::list_names(plugins_dir()).size(), expected.size());
}

TEST_P(PluginsCommand, AddsListsDisablesAndRemovesAPlugin)
{
    auto added = add("gauge.bin", {"answer", "--name", "Gauge", "--version", "2.0", "--description", "Shows gauges"});
    const std::string binary = (plugins_dir() / "gauge.bin").string();
    expect_output(added, 0,
                  "\u2713 installed Gauge v2.0\n"
                  "  binary: " +
                      binary +
                      "\n"
                      "  about:  Shows gauges\n"
                      "  args:   answer --pid-dir " +
                      pid_dir().string() +
                      " --name Gauge --version 2.0 --description Shows gauges\n"
                      "\n" +
                      restart_line("Gauge"));

    // What the probe saw, when it got no reply.
    auto bare = add("quiet.bin", {"exit"});
    expect_output(bare, 0,
                  "\u2713 installed quiet.bin\n"
                  "  binary: " +
                      (plugins_dir() / "quiet.bin").string() +
                      "\n"
                      "  args:   exit --pid-dir " +
                      pid_dir().string() +
                      "\n"
                      "  probe:  failed: plugin closed stdout without responding; named after its file\n"
                      "\n" +
                      restart_line("quiet.bin"));

    expect_output(run({"disable", "Gauge"}), 0, "\u2713 disabled Gauge\n");
    expect_output(run({"enable", "quiet.bin"}), 0, "\u2713 enabled quiet.bin\n");
    expect_output(run({"enable", "quiet.bin"}), 0, "\u2713 enabled quiet.bin\n");
    expect_output(run({"list"}), 0,
                  "NAME                     VERSION    ENABLED  DESCRIPTION\n"
                  "Gauge                    2.0        no       Shows gauges\n"
                  "quiet.bin                -          yes      (no description)\n"
                  "\n"
                  "Managed dir: " +
                      plugins_dir().string() + "\n");

    expect_output(run({"remove", "Gauge"}), 0, "\u2713 removed Gauge\n");
    EXPECT_FALSE(std::filesystem::exists(binary));
    EXPECT_EQ((*load_managed_plugins(registry())).size(), 1u);
}

TEST_P(PluginsCommand, WideColumnsPushTheRestOfTheirLineRight)
{
    ManagedPluginEntry wide{"a-plugin-name-longer-than-24", "a", {}, true, 2000, "", "10.20.30-beta", ""};
    ManagedPluginEntry accented{"\u00e9t\u00e9", "b", {}, false, 2000, "caf\u00e9", "1", ""};
    std::filesystem::create_directories(registry().parent_path());
    ASSERT_TRUE(save_plugins_toml(registry(), {wide, accented}).ok());
    expect_output(run({"list"}), 0,
                  "NAME                     VERSION    ENABLED  DESCRIPTION\n"
                  "a-plugin-name-longer-than-24 10.20.30-beta yes      (no description)\n"
                  "\u00e9t\u00e9                      1          no       caf\u00e9\n"
                  "\n"
                  "Managed dir: " +
                      plugins_dir().string() + "\n");
}

TEST_P(PluginsCommand, FailuresPrintOneErrorLineAndExitWithOne)
{
    ASSERT_EQ(add("gauge.bin", {"answer", "--name", "gauge"}).exit_code, 0);
    const std::string registry_text = test::read_text(registry());

    expect_output(run({"enable", "Nope"}), 1, "", "error: no managed plugin named 'Nope'\n");
    expect_output(run({"remove", "GAUGE"}), 1, "", "error: no managed plugin named 'GAUGE'\n");
    expect_output(add("other.bin", {"answer", "--name", "gauge"}), 1, "",
                  "error: plugin 'gauge' is already installed \u2014 run `velto-tui plugins remove gauge` first\n");
    std::filesystem::create_directory(home.path() / "folder");
    expect_output(run({"add", "folder"}), 1, "", "error: not a file: folder\n");
    test::write_text(home.path() / "notes.txt", "just text\n");
    expect_output(run({"add", "notes.txt"}), 1, "",
#ifdef _WIN32
                  "error: notes.txt is not a program this system can run: it is not a Windows program (an .exe "
                  "image)\n");
#else
                  "error: notes.txt is not a program this system can run: it is neither an executable (ELF) nor a "
                  "script whose first line names its interpreter (#!)\n");
#endif
    expect_output(run({"add", "missing.bin", "--", "x"}), 1, "", "error: not a file: missing.bin\n");
    EXPECT_EQ(test::read_text(registry()), registry_text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plugins_dir()), {}), 1);

    expect_output(run({"list"}, /*with_home=*/false), 1, "", "error: could not resolve user config dir\n");

    const std::string broken = "[[plugins]]\nname = \"a\"\n";
    test::write_text(registry(), broken);
    const std::string parse_error = "error: parse " + registry().string() + ": missing field `command`\n";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"list"}, {"enable", "a"}, {"disable", "a"}, {"remove", "a"}})
        expect_output(run(args), 1, "", parse_error);
    EXPECT_EQ(test::read_text(registry()), broken);
}

TEST_P(PluginsCommand, OversizedOrOverNestedRegistryFailsAndStaysAsItWas)
{
    std::filesystem::create_directories(registry().parent_path());
    test::write_text(registry(), std::string(5 << 20, '#'));
    expect_output(run({"enable", "a"}), 1, "", "error: read " + registry().string() + ": file is larger than 4 MiB\n");

    std::string deep = "[[plugins]]\nname = \"a\"\ncommand = \"a\"\nargs";
    for (int i = 0; i < 20000; ++i) deep += ".a";
    test::write_text(registry(), deep + " = []\n");
    expect_output(run({"disable", "a"}), 1, "",
                  "error: parse " + registry().string() +
                      ": TOML parse error at line 4, column 1: tables and arrays nested deeper than 64 levels\n");
    EXPECT_EQ(test::read_text(registry()), deep + " = []\n");
}

#ifdef _WIN32
// Ctrl+C, as a console hands it to every process attached to it. (Ctrl+Break
// takes the same way in the program, but wine refuses to send it: the call
// fails with ERROR_INVALID_HANDLE.)
struct Interruption {
    DWORD event;
    const char* name;
};
const Interruption kInterruptions[] = {{CTRL_C_EVENT, "Ctrl+C"}};

std::atomic<bool> g_interruption_being_sent{false};
std::atomic<int> g_interruptions_swallowed{0};

// This process's own copy of an event it sends: swallowed, not the end of it.
BOOL WINAPI swallow_sent_interruption(DWORD)
{
    if (!g_interruption_being_sent.load()) return FALSE;
    ++g_interruptions_swallowed;
    return TRUE;
}

// The child runs on a console of its own: this process joins that console
// for the moment and sends the event to everyone on it.
bool send_interruption(int pid, const Interruption& interruption)
{
    static const BOOL handler_installed = ::SetConsoleCtrlHandler(swallow_sent_interruption, TRUE);
    if (!handler_installed) return false;
    g_interruption_being_sent.store(true);
    const int swallowed = g_interruptions_swallowed.load();
    ::FreeConsole();
    const bool sent = ::AttachConsole(static_cast<DWORD>(pid)) && ::GenerateConsoleCtrlEvent(interruption.event, 0);
    ::FreeConsole();
    // Handlers run on a thread the system starts for them, after the call.
    if (sent) test::wait_until([&] { return g_interruptions_swallowed.load() > swallowed; });
    g_interruption_being_sent.store(false);
    ::AttachConsole(ATTACH_PARENT_PROCESS);
    return sent;
}
#else
struct Interruption {
    int signal_number;
    const char* name;
};
const Interruption kInterruptions[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

bool send_interruption(int pid, const Interruption& interruption)
{
    return ::kill(pid, interruption.signal_number) == 0;
}
#endif

// Ctrl+C or a kill while a slow plugin is probed: the probe child is killed
// and reaped (TearDown checks that no fake plugin survives) and the copy is
// gone, before the program ends by that signal.
TEST_P(PluginsCommand, InterruptedAddLeavesNoProbeAndNoCopy)
{
    const auto source = home.path() / "downloads/slow.bin";
    std::filesystem::create_directories(source.parent_path());
    std::filesystem::copy_file(test::fake_plugin_path(), source);
    test::ScopedEnv xdg(test::kRoamingFolderVariable, home.path().string());
    test::ScopedEnv no_log("VELTO_LOG", std::nullopt);

    for (const Interruption& interruption : kInterruptions) {
        const auto pids = home.path() / (std::string("pids-") + interruption.name);
        std::filesystem::create_directories(pids);
        auto started = platform::ChildProcess::spawn(
            test::bin_path("velto-tui", GetParam()),
            {"plugins", "add", source.string(), "--", "deaf", "--pid-dir", pids.string()});
        ASSERT_TRUE(started.ok()) << started.error().full();
        // The probe runs once the plugin has noted its pid.
        test::wait_until([&] { return !test::list_names(pids).empty(); });
        ASSERT_EQ(test::list_names(pids).size(), 1u) << "the probe never started";

        EXPECT_TRUE(send_interruption(started->pid(), interruption)) << interruption.name;
        EXPECT_TRUE(started->wait_for_exit(std::chrono::seconds(20))) << interruption.name;
        EXPECT_TRUE(test::live_recorded_pids(pids).empty()) << "the probe child outlived velto-tui";
        EXPECT_EQ(test::list_names(plugins_dir()), std::vector<std::string>{}) << interruption.name;
        EXPECT_FALSE(std::filesystem::exists(registry()));
    }
}

// A copy left by an install that died is removed by the next one; the copy
// of an install that still runs is not touched, and neither is ever listed.
TEST_P(PluginsCommand, AddRemovesCopiesWhoseInstallerIsGone)
{
    std::filesystem::create_directories(plugins_dir());
    const std::string running = ".install-" + std::to_string(platform::current_process_id()) + "-00112233aabb-busy.bin";
    test::write_text(plugins_dir() / ".install-999999999-00112233aabb-crashed.bin", "x");
    test::write_text(plugins_dir() / ".install-00112233aabb-older.bin", "x");
    test::write_text(plugins_dir() / running, "x");

    ASSERT_EQ(add("gauge.bin", {"exit"}).exit_code, 0);
    auto names = test::list_names(plugins_dir());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{running, "gauge.bin"}));
    auto listed = run({"list"});
    EXPECT_EQ(listed.out.find(".install-"), std::string::npos) << listed.out;
}

// Manifest texts are the plugin's: no escape sequence of theirs reaches the
// terminal. A name that holds one is refused: it is what the user types to
// disable or remove the plugin.
TEST_P(PluginsCommand, ControlCharactersInManifestTextsNeverReachTheTerminal)
{
    auto added = add("evil.bin", {"answer", "--name", "Evil", "--version",
                                  "1\xc2\x9b"
                                  "31m.0",
                                  "--description", "beeps\x07 and \x1b]0;title\x07 sets"});
    EXPECT_EQ(added.exit_code, 0) << added.err;
    auto listed = run({"list"});
    for (const auto& text : {added.out, listed.out}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    }
    EXPECT_EQ(added.out.substr(0, added.out.find('\n')), "\u2713 installed Evil v131m.0");
    EXPECT_NE(listed.out.find("Evil                     131m.0     yes      beeps and ]0;title sets\n"),
              std::string::npos)
        << listed.out;

    expect_output(add("named.bin", {"answer", "--name", "Ev\x1b[2Jil"}), 1, "",
                  "error: plugin name 'Ev\\x1b[2Jil' contains control characters \u2014 it could not be typed to "
                  "enable, disable or remove the plugin\n");
    EXPECT_EQ(test::list_names(plugins_dir()), std::vector<std::string>{"evil.bin"});
    EXPECT_EQ(load_managed_plugins(registry())->size(), 1u);

    // A right-to-left override would reorder the rest of the line unseen:
    // written out, in a refusal and in what an install prints.
    expect_output(add("bidi.bin", {"answer", "--name", "Ev\x1b\u202eil"}), 1, "",
                  "error: plugin name 'Ev\\x1b\\u{202e}il' contains control characters \u2014 it could not be "
                  "typed to enable, disable or remove the plugin\n");
    auto rtl = add("rtl.bin", {"answer", "--name", "R\u202etl", "--description", "left \u2067right"});
    EXPECT_EQ(rtl.exit_code, 0) << rtl.err;
    EXPECT_EQ(rtl.out.substr(0, rtl.out.find('\n')), "\u2713 installed R\\u{202e}tl");
    EXPECT_NE(rtl.out.find("\n  about:  left \\u{2067}right\n"), std::string::npos) << rtl.out;
    expect_output(add("rtl2.bin", {"answer", "--name", "R\u202etl"}), 1, "",
                  "error: plugin 'R\\u{202e}tl' is already installed \u2014 run `velto-tui plugins remove "
                  "R\\u{202e}tl` first\n");
}

// A plugin a running Velto program still runs, removed: its entry goes at
// once; the program file goes once the plugin has stopped (on Windows the
// removal waits for that while the running programs, seeing the new
// registry, stop it). A plugin that never stops leaves its file there, and
// the removal says so and fails.
TEST_P(PluginsCommand, RemovingARunningPluginDeletesItsFileOnceItStoppedOrSaysItStayed)
{
    const auto binary = plugins_dir() / "gauge.bin";
    const auto removed_from_registry = [&] {
        auto entries = load_managed_plugins(registry());
        return entries.ok() && entries->empty();
    };
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "the plugin stops" : "the plugin keeps running");
        ASSERT_EQ(add("gauge.bin", {"answer", "--name", "gauge"}).exit_code, 0);
        // What a running program's plugin host holds: the installed copy, started.
        auto running = platform::ChildProcess::spawn(binary.string(), {"answer", "--pid-dir", pid_dir().string()});
        ASSERT_TRUE(running.ok()) << running.error().full();

        test::ProgramRun removal;
        std::thread remove([&] { removal = run({"remove", "gauge"}); });
        ASSERT_TRUE(test::wait_until(removed_from_registry));
        if (stops) running->close_stdin(); // the answering plugin ends with its input
        remove.join();

        if (stops || !test::kRunningProgramFileIsKept) {
            expect_output(removal, 0, "\u2713 removed gauge\n");
            EXPECT_FALSE(std::filesystem::exists(binary));
        } else {
            expect_output(removal, 1, "",
                          "error: removed plugin 'gauge' from plugins.toml, but could not delete " + binary.string() +
                              ": " + test::access_denied_error() + "\n");
            EXPECT_TRUE(std::filesystem::exists(binary));
        }
        running->terminate_and_reap();
        std::error_code ignored;
        std::filesystem::remove(binary, ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, PluginsCommand, ::testing::ValuesIn(test::kProgramVariants),
                         [](const auto& variant) { return variant.param ? "sanitized" : "plain"; });

} // namespace
} // namespace velto
