// velto-tui from outside: the real program in a tmux pane, with its own
// home and configuration folders, keys in and the screen, files and
// requests out.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "support/local_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_pane.hpp"
#include "tui_e2e/renamed_sleeps.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

// The longest walks run under both builds.
class BothBuilds : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(TerminalProgram, BothBuilds, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "sanitized" : "plain"; });

TEST_P(BothBuilds, FirstRunAtASmallTerminal)
{
    // No truecolor advertised, 100x40, never asked about telemetry.
    Tui tui({.cols = 100, .rows = 40, .prompted = false, .truecolor = false, .sanitized = GetParam()});
    REQUIRE_TMUX(tui);
    EXPECT_TRUE(tui.pane().shows("does not advertise truecolor (COLORTERM unset)")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("Starting anyway in 3 seconds"));

    EXPECT_TRUE(tui.pane().shows("Terminal size: 100×40")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("— press any key to start now"));
    EXPECT_EQ(tui.pane().format("#{alternate_on}"), "1");
    tui.pane().type("x");

    ASSERT_TRUE(tui.pane().shows("Help improve Velto by sharing anonymous usage data?")) << tui.pane().screen();
    // "n" answers the question; the dashboard must not see it as its chart key.
    tui.pane().type("n");
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    EXPECT_NE(tui.settings().find("telemetry_prompted = true"), std::string::npos) << tui.settings();
    EXPECT_NE(tui.settings().find("telemetry_enabled = false"), std::string::npos);

    for (const char* key : {"-", "-", "+"}) tui.pane().type(key);
    EXPECT_TRUE(tui.pane().shows("600ms")) << tui.pane().screen();

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    tui.expect_restored();
    const std::string saved = tui.settings();
    EXPECT_NE(saved.find("refresh_ms = 600"), std::string::npos) << saved;
    EXPECT_NE(saved.find("chart_tab = \"cpu\""), std::string::npos) << "the consent key reached the dashboard";
}

TEST(TerminalProgram, YesAtTheConsentScreenIsStored)
{
    Tui tui({.prompted = false});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("Help improve Velto")) << tui.pane().screen();
    tui.pane().type("Y");
    ASSERT_TRUE(test::wait_until([&] { return tui.settings().find("telemetry_enabled = true") != std::string::npos; }))
        << tui.settings();
    EXPECT_NE(tui.settings().find("telemetry_prompted = true"), std::string::npos);
    // The dashboard draws in 24-bit colour.
    EXPECT_TRUE(tui.pane().shows("500ms"));
    EXPECT_NE(tui.pane().screen(true).find("38;2;56;189;248"), std::string::npos);
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

TEST_P(BothBuilds, SearchTreeAndKillOverRenamedProcesses)
{
    const std::string name = "vsl" + std::to_string(::getpid() % 100000) + (GetParam() ? "s" : "p");
    RenamedSleeps sleeps(name);
    Tui tui({.sanitized = GetParam()});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();

    tui.pane().type("p");
    tui.pane().type("/");
    tui.pane().type(name);
    ASSERT_TRUE(tui.pane().shows("(2 matches)")) << tui.pane().screen();
    tui.pane().keys({"Enter"});
    EXPECT_TRUE(tui.pane().shows(std::to_string(sleeps.pids()[0])));
    EXPECT_TRUE(tui.pane().shows(std::to_string(sleeps.pids()[1])));

    tui.pane().type("t");
    EXPECT_TRUE(tui.pane().shows(name + " (2)")) << tui.pane().screen();
    tui.pane().type("t");

    // The first row of the flat list: whichever of the two sorts first.
    tui.pane().type("x");
    ASSERT_TRUE(tui.pane().shows(" Kill " + name + " (PID ")) << tui.pane().screen();
    const std::string screen = tui.pane().screen();
    const std::size_t at = screen.find(" Kill " + name + " (PID ") + 12 + name.size();
    const pid_t asked = std::stoi(screen.substr(at));
    const std::size_t index = asked == sleeps.pids()[0] ? 0 : 1;
    ASSERT_EQ(asked, sleeps.pids()[index]);

    tui.pane().type("y");
    EXPECT_TRUE(tui.pane().shows("Killed " + name + " (PID " + std::to_string(asked) + ")")) << tui.pane().screen();
    EXPECT_TRUE(sleeps.killed(index));
    EXPECT_TRUE(sleeps.running(1 - index));

    // s writes the snapshot file into the home folder. It is written beside
    // its final name and renamed into place, so only a .txt is whole.
    tui.pane().type("s");
    const auto folder = tui.home() / "velto-snapshots";
    std::filesystem::path file;
    ASSERT_TRUE(test::wait_until([&] {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
            if (entry.path().extension() == ".txt") file = entry.path();
        return !file.empty();
    }));
    EXPECT_TRUE(file.filename().string().starts_with("velto-snapshot-"));
    const std::string text = test::read_text(file);
    EXPECT_TRUE(text.starts_with("Velto snapshot — ")) << text;
    EXPECT_NE(text.find("\nProcesses: "), std::string::npos) << text;

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// The highlighted row of the process table: its screen line and the pid it
// shows, when one row of that name is highlighted.
struct Highlighted {
    int line = -1;
    pid_t pid = -1;
};

Highlighted highlighted_row(const std::string& screen, const std::string& name)
{
    const std::vector<std::string> lines = screen_lines(screen);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t at = lines[i].find("▸ " + name + " ");
        if (at == std::string::npos) continue;
        std::istringstream rest(lines[i].substr(at + std::string("▸ ").size() + name.size()));
        Highlighted found{static_cast<int>(i), -1};
        rest >> found.pid;
        return found;
    }
    return {};
}

// Processes of one name sorted by pid, newest first, in a table of ten rows
// at 100x16: the highlight stays on the process the user picked, and the
// window stays put until the highlight leaves it.
TEST(TerminalProgram, TheSelectionKeepsItsProcessAndTheWindowStaysPut)
{
    const std::string name = "vsel" + std::to_string(::getpid() % 100000);
    RenamedSleeps older(name);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    for (int i = 0; i < 3; ++i) tui.pane().keys({"Tab"});
    ASSERT_TRUE(tui.pane().shows("sort: PID")) << tui.pane().screen();
    tui.pane().type("/" + name);
    // The bars are drawn before the first sample: a key pressed before the
    // processes are listed has no row to move to.
    ASSERT_TRUE(lists_every(tui.pane(), older));
    tui.pane().keys({"Enter", "Down"});
    const pid_t chosen = std::min(older.pids()[0], older.pids()[1]);
    ASSERT_TRUE(test::wait_until([&] { return highlighted_row(tui.pane().screen(), name).pid == chosen; }))
        << tui.pane().screen();

    // Newer processes take the rows above: the highlight stays on its process.
    RenamedSleeps newer(name);
    ASSERT_TRUE(lists_every(tui.pane(), newer));
    EXPECT_EQ(highlighted_row(tui.pane().screen(), name).pid, chosen) << tui.pane().screen();
    tui.pane().type("x");
    EXPECT_TRUE(tui.pane().shows(" Kill " + name + " (PID " + std::to_string(chosen) + ")? ")) << tui.pane().screen();
    tui.pane().type("n");
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("CONFIRM KILL") == std::string::npos; }));

    // Fourteen rows in a window of ten (lines 3 to 12): down past the window,
    // then one up moves the highlight, not the window.
    RenamedSleeps more(name, 10);
    // All fourteen listed before the keys: a row that comes in later lands
    // above or below the highlight by its pid, which wraps around.
    ASSERT_TRUE(lists_every(tui.pane(), more));
    tui.pane().resize(100, 16);
    ASSERT_TRUE(test::wait_until([&] { return screen_lines(tui.pane().screen()).size() == 16; }));
    tui.pane().keys({"Home"});
    for (int i = 0; i < 12; ++i) tui.pane().keys({"Down"});
    ASSERT_TRUE(test::wait_until([&] { return highlighted_row(tui.pane().screen(), name).line == 12; }))
        << tui.pane().screen();
    tui.pane().keys({"Up"});
    EXPECT_TRUE(test::wait_until([&] { return highlighted_row(tui.pane().screen(), name).line == 11; }, 5s))
        << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// X with neither a category filter nor a search would name every process on
// the machine; and below about 32x7 the kill question has no room: there x
// asks nothing, and a resize that hides a waiting question cancels it.
TEST(TerminalProgram, AKillIsAskedOnlyWhenItsQuestionNamesWhatItKillsOnScreen)
{
    const std::string name = "vask" + std::to_string(::getpid() % 100000);
    RenamedSleeps sleeps(name);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("p");
    // A row is highlighted once the first sample is in: X before it would
    // have nothing to name either way.
    ASSERT_TRUE(tui.pane().shows("│▸ ")) << tui.pane().screen();
    tui.pane().type("X");
    tui.pane().type("t");
    EXPECT_TRUE(tui.pane().shows("[ALL] TREE", 5s)) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("CONFIRM KILL"), std::string::npos);
    tui.pane().type("t");
    ASSERT_TRUE(tui.pane().shows("[ALL] FLAT")) << tui.pane().screen();

    // The program has drawn the new size (tmux shows the old cells until it
    // does): at 30x8 only the panel, its bottom border on line 6; at 100x16
    // the status bar ends in the interval.
    const auto small_screen_drawn = [&] {
        tui.pane().resize(30, 8);
        return test::wait_until([&] {
            const auto lines = screen_lines(tui.pane().screen());
            return lines.size() == 8 && lines[6].rfind("└", 0) == 0;
        });
    };
    const auto resized_back = [&] {
        tui.pane().resize(100, 16);
        return test::wait_until([&] {
            const auto lines = screen_lines(tui.pane().screen());
            return lines.size() == 16 && lines[15].find("500ms") != std::string::npos;
        });
    };
    // Only the two sleeps in the list, one of them highlighted.
    tui.pane().type("/" + name);
    tui.pane().keys({"Enter"});
    ASSERT_TRUE(test::wait_until([&] { return highlighted_row(tui.pane().screen(), name).pid > 0; }))
        << tui.pane().screen();
    ASSERT_TRUE(small_screen_drawn()) << tui.pane().screen();
    tui.pane().type("x");
    tui.pane().type("y");
    ASSERT_TRUE(resized_back()) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("Killed"), std::string::npos) << tui.pane().screen();
    EXPECT_TRUE(sleeps.running(0) && sleeps.running(1));

    tui.pane().type("x");
    ASSERT_TRUE(tui.pane().shows(" Kill " + name + " (PID ")) << tui.pane().screen();
    ASSERT_TRUE(small_screen_drawn()) << tui.pane().screen();
    ASSERT_TRUE(resized_back()) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("CONFIRM KILL"), std::string::npos) << tui.pane().screen();
    tui.pane().type("y");
    tui.pane().type("t");
    ASSERT_TRUE(tui.pane().shows("TREE", 5s)) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("Killed"), std::string::npos) << tui.pane().screen();
    EXPECT_TRUE(sleeps.running(0) && sleeps.running(1));

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// The status bar offers / x t on the dashboard too: there they open the
// process view searching, with its selection shown, or as the tree. The
// dashboard shows no selection, so x there asks nothing: only the next x,
// with the highlighted row on screen, asks about it.
TEST(TerminalProgram, DashboardSearchKillAndTreeKeysOpenTheProcessView)
{
    // The row asked about: one that lives as long as the test, where the
    // top row of a busy machine may have ended by the time x is pressed.
    const std::string name = "vdash" + std::to_string(::getpid() % 100000);
    RenamedSleeps sleeps(name);
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("/zq");
    EXPECT_TRUE(tui.pane().shows(" / zq")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("No processes match search"));
    // Two presses of Escape, as a terminal sends them: apart. The search
    // closes first, then the process view.
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows_no(" / zq")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows(" ALL  ● AI  ■ DEV  ★ WATCH")) << tui.pane().screen();

    tui.pane().type("x");
    EXPECT_TRUE(tui.pane().shows("│▸ ")) << tui.pane().screen();
    tui.pane().type("?"); // a key after it, so the screen holds whatever x did
    ASSERT_TRUE(tui.pane().shows("Velto — help")) << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("CONFIRM KILL"), std::string::npos) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("Velto — help") == std::string::npos; }));
    tui.pane().type("/" + name);
    tui.pane().keys({"Enter"});
    ASSERT_TRUE(test::wait_until([&] { return highlighted_row(tui.pane().screen(), name).pid > 0; }))
        << tui.pane().screen();
    tui.pane().type("x");
    EXPECT_TRUE(tui.pane().shows("┌ CONFIRM KILL ─")) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("CONFIRM KILL") == std::string::npos; }));
    EXPECT_TRUE(sleeps.running(0));
    tui.pane().keys({"Escape"}); // the search, then the process view
    ASSERT_TRUE(tui.pane().shows_no("/" + name)) << tui.pane().screen();
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(tui.pane().shows(" ALL  ● AI  ■ DEV  ★ WATCH")) << tui.pane().screen();

    tui.pane().type("t");
    EXPECT_TRUE(tui.pane().shows("┌ PROCESSES [ALL] TREE ")) << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// 0 would sample without a pause: it starts at the smallest step instead.
TEST(TerminalProgram, ARefreshIntervalOfZeroStartsAtTheSmallestStep)
{
    TempDir dir;
    const auto config = dir.write("velto.toml", "[general]\nrefresh_ms = 0\n");
    Tui tui({.args = {"--config", config.string()}});
    REQUIRE_TMUX(tui);
    EXPECT_TRUE(tui.pane().shows("100ms")) << tui.pane().screen();
    tui.pane().type("+");
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    EXPECT_NE(tui.settings().find("refresh_ms = 100"), std::string::npos) << tui.settings();
}

TEST(TerminalProgram, UpdateCheckAgainstALocalReleaseServerAndOneThatRefuses)
{
    test::LocalServer api;
    api.server().Get("/repos/marenost/velto/releases/latest", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"tag_name":"v9.9.9","html_url":"https://example.invalid/v9.9.9","body":"Faster."})",
                             "application/json");
    });
    api.start();
    {
        Tui tui({.env = {{"VELTO_RELEASES_API", api.url()}}});
        REQUIRE_TMUX(tui);
        ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
        tui.pane().type("u");
        EXPECT_TRUE(tui.pane().shows("Velto v9.9.9 is available")) << tui.pane().screen();
        EXPECT_TRUE(tui.pane().shows("https://example.invalid/v9.9.9"));
        tui.pane().keys({"Escape"});
        ASSERT_TRUE(tui.pane().shows_no("is available")) << tui.pane().screen();
        tui.pane().type("q");
        EXPECT_EQ(tui.exit_code(), 0);
    }
    {
        const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_local_port());
        Tui tui({.env = {{"VELTO_RELEASES_API", refused}}});
        ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
        tui.pane().type("u");
        EXPECT_TRUE(tui.pane().shows("Update check failed:")) << tui.pane().screen();
        EXPECT_TRUE(tui.pane().shows("GitHub Releases API request failed"));
        tui.pane().type("q"); // closes the box
        tui.pane().type("q");
        EXPECT_EQ(tui.exit_code(), 0);
    }
}

TEST(TerminalProgram, TelemetryBatchesReachTheConfiguredCollector)
{
    test::LocalServer collector;
    std::mutex mutex;
    std::vector<nlohmann::json> batches;
    collector.server().Post("/api/v1/events", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        batches.push_back(nlohmann::json::parse(request.body, nullptr, false));
        response.status = 200;
    });
    collector.start();
    auto events_seen = [&] {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& batch : batches)
            if (batch.is_object() && batch.contains("batch"))
                for (const auto& event : batch["batch"]) names.push_back(event.value("event", ""));
        return names;
    };
    auto seen = [&](const std::string& name) {
        const auto names = events_seen();
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    TempDir config;
    const auto file = config.write("velto.toml", "[telemetry]\nenabled = true\nendpoint = \"" +
                                                     collector.url("/api/v1/events") + "\"\nflush_interval_secs = 1\n");
    Tui tui({.args = {"--config", file.string()}});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("g");
    EXPECT_TRUE(test::wait_until([&] { return seen("session_start") && seen("gpu_path") && seen("tab_switch"); }))
        << ::testing::PrintToString(events_seen());
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(batches.empty());
        EXPECT_EQ(batches.front()["anonymous_id"].get<std::string>().size(), 36u);
    }
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

TEST(TerminalProgram, ABrokenConfigurationEndsWithItsErrorChain)
{
    TempDir folder;
    const auto file = folder.write("velto.toml", "[general]\nrefresh_ms = \"fast\"\n");
    auto run = test::run_program(test::bin_path("velto-tui"), {"--config", file.string()},
                                 {.env = {{"HOME", folder.path().string()}}, .input = {}, .cwd = {}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Error: Failed to parse config from " + file.string() + "\n\nCaused by:\n    "))
        << run.err;
    EXPECT_TRUE(run.out.empty());

    const auto huge = folder.write("huge.toml", "[general]\nhistory_len = 4611686018427387904\n");
    run = test::run_program(test::bin_path("velto-tui"), {"--config", huge.string()},
                            {.env = {{"HOME", folder.path().string()}}, .input = {}, .cwd = {}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Error: history_len 4611686018427387904 in velto.toml is too large\n")) << run.err;
}

TEST(TerminalProgram, CtrlCIsTheChartKeyNotAWayOut)
{
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("g");
    tui.pane().keys({"C-c"});
    tui.pane().type("-");
    EXPECT_TRUE(tui.pane().shows("600ms"));
    EXPECT_EQ(tui.pane().format("#{alternate_on}"), "1");
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    EXPECT_NE(tui.settings().find("chart_tab = \"cpu\""), std::string::npos) << tui.settings();
}

// A paste whose end mark never comes (a terminal that died or was detached
// mid-paste) does not keep the keyboard: Ctrl+C comes through at once, and
// once its burst is over q quits.
TEST(TerminalProgram, APasteLeftOpenGivesTheKeyboardBack)
{
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("n");
    ASSERT_TRUE(tui.pane().shows("┌ NET ")) << tui.pane().screen();
    // ESC [ 200 ~ and text, with no end.
    tui.pane().run({"send-keys", "-t", "=pane:", "-H", "1b", "5b", "32", "30", "30", "7e", "71", "78"});
    tui.pane().keys({"C-c"});
    ASSERT_TRUE(tui.pane().shows("┌ CPU ")) << tui.pane().screen();
    // A q that comes in the same burst as the Ctrl+C is still the paste's:
    // typed again until it quits.
    EXPECT_TRUE(test::wait_until([&] {
        tui.pane().type("q");
        return test::wait_until([&] { return !test::read_text(tui.home() / "after").empty(); },
                                std::chrono::seconds(2));
    })) << tui.pane().screen();
    EXPECT_EQ(tui.exit_code(), 0);
}

// Keys in the burst of a paste, after its end mark, are the paste's: a pasted
// text that holds an end mark of its own types nothing.
TEST(TerminalProgram, KeysInAPastesBurstAfterItsEndAreThePastes)
{
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    // ESC [ 200 ~ hello ESC [ 201 ~ q, all at once.
    tui.pane().run({"send-keys", "-t", "=pane:", "-H", "1b", "5b", "32", "30", "30", "7e", "68",
                    "65",        "6c", "6c",     "6f", "1b", "5b", "32", "30", "31", "7e", "71"});
    // Still running: the help opens (a ? in the same burst would be the
    // paste's too, so it is typed until it shows).
    EXPECT_TRUE(test::wait_until([&] {
        tui.pane().type("?");
        return tui.pane().shows("Velto — help", std::chrono::seconds(5));
    })) << tui.pane().screen();
    EXPECT_TRUE(test::read_text(tui.home() / "after").empty()) << "the pasted q quit";
    // The box closes before the next key: Escape and q together read as Alt+q.
    tui.pane().keys({"Escape"});
    ASSERT_TRUE(test::wait_until([&] { return tui.pane().screen().find("Velto — help") == std::string::npos; }))
        << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
}

// libcurl and the libraries it needs are mapped only once a request is made:
// a hardware monitor that refuses at a loopback address is answered without
// them, one that answers loads them.
TEST(TerminalProgram, TheHttpClientLibraryIsLoadedOnlyForARequestThatNeedsIt)
{
    test::LocalServer monitor;
    bool asked = false;
    std::mutex mutex;
    monitor.server().Get("/data.json", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        asked = true;
        response.set_content(R"({"id":0,"Text":"Sensor","Children":[]})", "application/json");
    });
    monitor.start();
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:" + std::to_string(test::closed_local_port()), false},
        {"http://localhost:" + std::to_string(test::closed_local_port()), false},
        {monitor.url(), true},
    };
    for (const auto& [url, loaded] : cases) {
        TempDir dir;
        const auto config = dir.write("velto.toml", "[lhm]\nurl = \"" + url + "\"\n");
        Tui tui({.args = {"--config", config.string()}});
        REQUIRE_TMUX(tui);
        ASSERT_TRUE(tui.pane().shows("(1 samples)")) << tui.pane().screen();
        const std::string shell = tui.pane().format("#{pane_pid}");
        const std::string children = test::read_text("/proc/" + shell + "/task/" + shell + "/children");
        ASSERT_FALSE(children.empty());
        const std::string maps = test::read_text("/proc/" + std::to_string(std::stol(children)) + "/maps");
        EXPECT_EQ(maps.find("libcurl") != std::string::npos, loaded) << url;
        tui.pane().type("q");
        EXPECT_EQ(tui.exit_code(), 0);
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(asked);
}

TEST(TerminalProgram, SigtermLeavesTheTerminalRestored)
{
    Tui tui;
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    const pid_t pid = tui.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(tui.exit_code(), 128 + SIGTERM);
    tui.expect_restored();
}

} // namespace
} // namespace velto
