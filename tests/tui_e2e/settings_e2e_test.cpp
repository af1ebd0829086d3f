// velto-tui and settings.toml from outside: a file read only in part, a file
// the other program changes while this one runs, and a folder that cannot be
// written to.
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_state.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "tui_e2e/tui_session.hpp"

namespace velto {
namespace {

const std::string kId = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";

// Each line is one of the file's lines.
void expect_lines(const std::string& file, const std::vector<std::string>& lines)
{
    for (const auto& line : lines) EXPECT_NE(file.find(line + "\n"), std::string::npos) << line << " in\n" << file;
}

// The consent question comes back for a broken consent key, and its answer
// writes the answer, not the defaults over every other choice and the id;
// what could not be read is told once the terminal is back.
TEST(TerminalSettings, ABrokenKeyThenTheConsentAnswerKeepsTheRest)
{
    Tui tui({.cols = 250,
             .prompted = false,
             .settings = "chart_tab = \"net\"\nsort_column = cpu\nanonymous_id = \"" + kId +
                         "\"\nsplit_pct = 99999\nenable_tray = false\n"});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("Help improve Velto by sharing anonymous usage data?")) << tui.pane().screen();
    tui.pane().type("n");
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    const std::string answered = tui.settings();
    expect_lines(answered, {"chart_tab = \"net\"", "anonymous_id = \"" + kId + "\"", "enable_tray = false",
                            "telemetry_prompted = true", "telemetry_enabled = false"});

    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    tui.expect_restored();
    EXPECT_TRUE(tui.pane().shows("Warning: Some settings in " + tui.config_dir().string() +
                                 "/settings.toml could not be read and take their defaults: sort_column (line 2 "
                                 "is not valid TOML), split_pct (invalid value: integer `99999`, expected u16)"))
        << tui.pane().screen();
    // The lines that could not be read stay as the user wrote them.
    const std::string saved = tui.settings();
    expect_lines(saved, {"chart_tab = \"net\"", "anonymous_id = \"" + kId + "\"", "enable_tray = false",
                         "sort_column = cpu", "split_pct = 99999", "telemetry_prompted = true"});
}

// A run that changes nothing writes nothing at quit: a line the program could
// not read stays as written, and keys below a stray table header stay where
// they are, the notice saying the next save moves them. A run that changes a
// setting moves them, and the notice says they were moved.
TEST(TerminalSettings, AQuitWritesOnlyWhatTheRunChangedAndTellsWhatItDid)
{
    const std::string text =
        "telemetry_prompted = true\nanonymous_id = \"" + kId + "\"\nsort_column = \"pid\n[ui]\nchart_tab = \"net\"\n";
    for (const bool change : {false, true}) {
        Tui tui({.cols = 480, .settings = text}); // each notice on one line
        REQUIRE_TMUX(tui);
        ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
        if (change) tui.pane().type("g");
        tui.pane().type("q");
        EXPECT_EQ(tui.exit_code(), 0);
        tui.expect_restored();
        EXPECT_TRUE(tui.pane().shows("sort_column (line 3 is not valid TOML)")) << tui.pane().screen();
        const std::string where = "Settings in " + tui.config_dir().string() + "/settings.toml stood below a table " +
                                  "header and were read there; ";
        if (!change) {
            EXPECT_TRUE(tui.pane().shows(where + "the next save moves them back to the top")) << tui.pane().screen();
            EXPECT_EQ(tui.settings(), text);
            continue;
        }
        EXPECT_TRUE(tui.pane().shows(where + "the save moved them back to the top")) << tui.pane().screen();
        const std::string saved = tui.settings();
        EXPECT_TRUE(saved.starts_with("telemetry_prompted = true\nanonymous_id = \"" + kId +
                                      "\"\nsort_column = \"pid\nchart_tab = \"gpu\"\n"))
            << saved;
        EXPECT_FALSE(std::filesystem::exists(tui.config_dir() / "settings.toml.bad"));
    }
}

// A choice over a line that could not be read writes over it, the file
// kept first, and the notice at the quit says so: not that the key takes its
// default and its line stays.
TEST(TerminalSettings, AQuitOverABrokenLineTellsThatItKeptTheFileAndReplacedTheLine)
{
    const std::string text = "telemetry_prompted = true\nanonymous_id = \"" + kId + "\"\nchart_tab = \"gpu\n";
    Tui tui({.cols = 480, .settings = text}); // the notice on one line
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("m");
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    tui.expect_restored();
    EXPECT_TRUE(tui.pane().shows("Warning: Some settings in " + tui.config_dir().string() +
                                 "/settings.toml could not be read: chart_tab (line 3 is not valid TOML); the save "
                                 "kept the file as settings.toml.bad and replaced the line of chart_tab"))
        << tui.pane().screen();
    EXPECT_EQ(tui.pane().screen().find("stay as written"), std::string::npos) << tui.pane().screen();
    EXPECT_EQ(test::read_text(tui.config_dir() / "settings.toml.bad"), text);
    expect_lines(tui.settings(), {"chart_tab = \"mem\"", "anonymous_id = \"" + kId + "\""});
}

// Consent is only ever what the user answered: lines inside a multi-line
// string of a file read line by line are no answer.
TEST(TerminalSettings, NoConsentIsReadFromInsideAString)
{
    const std::string text = "note = \"\"\"\ntelemetry_enabled = true\ntelemetry_prompted = true\n\"\"\"\nbroken =\n";
    Tui tui({.settings = text});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("Help improve Velto by sharing anonymous usage data?")) << tui.pane().screen();
    tui.pane().type("n");
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    // Nothing of ours could be read: the answer is saved in the record's own
    // text, the file kept beside it.
    expect_lines(tui.settings(), {"telemetry_prompted = true", "telemetry_enabled = false"});
    EXPECT_EQ(test::read_text(tui.config_dir() / "settings.toml.bad"), text);
}

// The desktop window opts out while the terminal program runs with the
// consent it loaded: the quit keeps the opt-out and writes its own change.
TEST(TerminalSettings, AnOptOutMadeMeanwhileSurvivesTheQuit)
{
    // Telemetry is on at start: its collector is one nobody listens on.
    TempDir config;
    const auto velto_toml =
        config.write("velto.toml", "[telemetry]\nendpoint = \"http://127.0.0.1:9/api/v1/events\"\n");
    Tui tui({.args = {"--config", velto_toml.string()},
             .settings = "telemetry_prompted = true\ntelemetry_enabled = true\nanonymous_id = \"" + kId + "\"\n"});
    REQUIRE_TMUX(tui);
    ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();

    const std::string opted_out =
        "telemetry_prompted = true\ntelemetry_enabled = false\nanonymous_id = \"" + kId + "\"\nclose_to_tray = false\n";
    {
        std::ofstream out(tui.config_dir() / "settings.toml", std::ios::trunc);
        out << opted_out;
    }
    tui.pane().type("g");
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 0);
    const std::string saved = tui.settings();
    expect_lines(saved, {"telemetry_enabled = false", "close_to_tray = false", "chart_tab = \"gpu\"",
                         "anonymous_id = \"" + kId + "\""});
}

// A quit whose save fails says so with the cause, once the terminal is
// back, and ends with exit code 1: the choices of the run are lost.
TEST(TerminalSettings, ASaveThatFailsAtQuitIsToldWithItsCause)
{
    Tui tui({.cols = 200, .read_only_config = true});
    REQUIRE_TMUX(tui);
    if (!tui.pane().shows("500ms", std::chrono::seconds(20))) {
        if (tui.exit_code() && tui.pane().screen().find("unshare") != std::string::npos)
            GTEST_SKIP() << "no mount namespace here: " << tui.pane().screen();
        FAIL() << tui.pane().screen();
    }
    tui.pane().type("g");
    tui.pane().type("q");
    EXPECT_EQ(tui.exit_code(), 1);
    tui.expect_restored();
    EXPECT_TRUE(tui.pane().shows("Error: Settings could not be saved")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("0: writing " + tui.config_dir().string() + "/settings.toml")) << tui.pane().screen();
    EXPECT_TRUE(tui.pane().shows("1: Read-only file system")) << tui.pane().screen();
    EXPECT_EQ(tui.settings(), "telemetry_prompted = true\n");
}

// A choice made right before the run ends is saved however it ends: "q", a
// SIGTERM or a SIGHUP, both at once as a logout sends them (the second one
// while the first one's save runs), and the terminal closed under the
// program, with its SIGHUP or without one (a shell that keeps it). The
// terminal is given back, and the program ends by the signal.
TEST(TerminalSettings, AChoiceMadeRightBeforeTheEndIsSavedHoweverTheRunEnds)
{
    struct WayOut {
        const char* name;
        std::vector<int> signals;     // sent one right after the other
        bool close_terminal;          // the pane is killed, as when its window closes
        bool shell_survives_hang_up;  // and no SIGHUP follows
        std::optional<int> exit_code; // as the shell reports it; none: not looked at
    };
    const WayOut ways[] = {
        {"q", {}, false, false, 0},
        {"SIGTERM", {SIGTERM}, false, false, 128 + SIGTERM},
        {"SIGHUP", {SIGHUP}, false, false, 128 + SIGHUP},
        {"SIGTERM then SIGHUP", {SIGTERM, SIGHUP}, false, false, 128 + SIGTERM},
        {"closed terminal", {}, true, false, std::nullopt},
        {"closed terminal, no SIGHUP", {}, true, true, std::nullopt},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        Tui tui({.shell_survives_hang_up = way.shell_survives_hang_up});
        REQUIRE_TMUX(tui);
        ASSERT_TRUE(tui.pane().shows("500ms")) << tui.pane().screen();
        const pid_t pid = tui.program_pid();
        ASSERT_GT(pid, 0);
        tui.pane().type("g");
        // Read by the program: what comes next is no key typed before it.
        ASSERT_TRUE(tui.pane().input_read());
        if (way.signals.empty() && !way.close_terminal) tui.pane().type("q");
        for (const int signal : way.signals) ASSERT_EQ(::kill(pid, signal), 0);
        if (way.close_terminal) tui.pane().run({"kill-pane", "-t", "=pane:"});

        EXPECT_TRUE(test::wait_until([&] { return !test::process_running(pid); }, std::chrono::seconds(60)))
            << "still running";
        if (way.exit_code) {
            EXPECT_EQ(tui.exit_code(), way.exit_code);
            tui.expect_restored();
        }
        EXPECT_NE(tui.settings().find("\nchart_tab = \"gpu\"\n"), std::string::npos) << tui.settings();
    }
}

} // namespace
} // namespace velto
