// velto-gui from outside: its own X server (per test program), its own
// session bus (the test program runs under dbus-run-session), a temporary
// home per test. The page reports back through a test script
// (VELTO_GUI_TEST_SCRIPT) that saves JSON files as downloads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop_session.hpp"
#include "support/local_server.hpp"
#include "support/process_state.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_host.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

const std::string kTitle = "Velto \u2014 system monitor";

// Helpers every test script starts with (after `const T_RUN`, the number of
// the program's launch in this test).
const char* const kScriptPrelude = R"JS(
const T = {
  // Every report of this run so far goes out as one download each time: a
  // download started while another one is still starting cancels that one,
  // and the later file carries its reports on.
  reports: {},
  saved: 0,
  report(name, value) {
    T.reports[name] = value;
    const url = URL.createObjectURL(new Blob([JSON.stringify(T.reports)], { type: 'application/json' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'velto-test-' + T_RUN + '-' + ++T.saved + '.json';
    document.body.appendChild(a);
    a.click();
    a.remove();
  },
  call(command, args) {
    return window.veltoBridge.invoke(command, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  },
  sleep(ms) { return new Promise((r) => setTimeout(r, ms)); },
  async until(test, ms) {
    const end = Date.now() + ms;
    for (;;) {
      const v = test();
      if (v || Date.now() > end) return v;
      await T.sleep(100);
    }
  },
  // The page has read its settings and shown its first snapshot.
  ready() {
    return T.until(() => document.getElementById('loading-overlay').classList.contains('hidden'), 60000);
  },
  // Reports "pressed.json" once a mouse button went down on the page: the
  // web view has the keyboard from then on.
  reportPress() {
    document.addEventListener('pointerdown', () => T.report('pressed.json', {}), { capture: true, once: true });
  },
  // Until the test hides the window, its way to say it has read what it
  // needed.
  hiddenByTest() { return T.until(() => document.visibilityState === 'hidden', 120000); },
  // Runs `f` once, on the first snapshot the page receives.
  onFirstSnapshot(f) {
    let first = true;
    window.veltoBridge.listen('velto://snapshot', () => {
      if (!first) return;
      first = false;
      f();
    });
  },
  // The first snapshot that lists this pid.
  snapshotWith(pid) {
    return new Promise((resolve) => {
      window.veltoBridge.listen('velto://snapshot', (e) => {
        if (e.payload.processes.some((p) => p.pid === pid)) resolve(e.payload);
      });
    });
  },
};
)JS";

const Value& member(const Value& v, std::string_view key)
{
    static const Value none;
    const Value* found = v.kind() == Value::Kind::Object ? v.find(key) : nullptr;
    return found ? *found : none;
}

std::string program_path()
{
    const char* path = std::getenv("VELTO_GUI_PROGRAM");
    return path ? path : "velto-gui";
}

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_server = new XServer(); }
    static void TearDownTestSuite()
    {
        delete x_server;
        x_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(display().empty()) << "Xvfb did not start";
        // The consent question would cover the page.
        home.write(".config/velto/settings.toml", "telemetry_prompted = true\n");
        // The system's handler for web addresses and HTML files: records what it is given.
        const std::string opener =
            home.write("opener.sh", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n").string();
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        home.write(".local/share/applications/velto-test-opener.desktop",
                   "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                       " %u\nMimeType=x-scheme-handler/https;text/html;\n");
        home.write(".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=velto-test-opener.desktop\n"
                                            "text/html=velto-test-opener.desktop\n");
    }

    void TearDown() override
    {
        if (!HasFailure()) return;
        std::cerr << "velto-gui log:\n" << read_text(home / "gui.log") << "\nreports:";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(downloads(), ec))
            std::cerr << " " << entry.path().filename();
        std::cerr << "\n";
        screenshot(std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }

    static const std::string& display() { return x_server->display(); }

    std::map<std::string, std::string> environment(const std::string& script = "")
    {
        std::map<std::string, std::string> env{
            {"DISPLAY", display()},
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"VELTO_LOG", "info"},
            {"VELTO_RELEASES_API", "http://127.0.0.1:9"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"UBSAN_OPTIONS", "print_stacktrace=1"},
        };
        for (const auto& [name, value] : extra_env) env[name] = value;
        if (!script.empty()) {
            const auto file = home.write("test-script.js",
                                         "const T_RUN = " + std::to_string(launches) + ";\n" + kScriptPrelude + script);
            env["VELTO_GUI_TEST_SCRIPT"] = file.string();
        }
        return env;
    }

    // A window manager on the display, once it has taken the screen.
    ::testing::AssertionResult start_window_manager(std::optional<Spawned>& wm)
    {
        const auto log = home / "wm.log";
        wm.emplace(std::vector<std::string>{VELTO_OPENBOX, "--sm-disable"},
                   std::map<std::string, std::string>{{"DISPLAY", display()}, {"HOME", home.path().string()}}, log);
        const bool started = wait_until(
            [&] {
                return x_tool(display(), "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                       std::string::npos;
            },
            30s);
        if (started) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window manager did not start (" << (wm->running() ? "still running" : "ended") << "); its log:\n"
               << read_text(log);
    }

    // Kept until after TearDown, so a failure's screenshot still shows it.
    Spawned& launch(const std::string& script = "")
    {
        ++launches;
        gui = std::make_unique<Spawned>(std::vector<std::string>{program_path()}, environment(script), home / "gui.log",
                                        home.path());
        return *gui;
    }

    // The window's id once it is mapped; 0 when it does not appear.
    unsigned long wait_for_window()
    {
        unsigned long id = 0;
        wait_until(
            [&] {
                const ToolRun run =
                    x_tool(display(), "xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"});
                if (run.exit_code == 0) id = std::stoul(run.out);
                return id != 0;
            },
            60s);
        return id;
    }

    std::filesystem::path downloads() const { return home / "Downloads"; }

    // The report `name` of this launch's page, once a download that holds
    // it is complete; null when none comes within `limit`.
    Value wait_for_report(const std::string& name, std::chrono::milliseconds limit = 60s)
    {
        const std::string prefix = "velto-test-" + std::to_string(launches) + "-";
        Value report;
        wait_until(
            [&] {
                std::error_code ec;
                // A download's file is empty until the whole of it is moved
                // over it: read until the report is there.
                for (const auto& entry : std::filesystem::directory_iterator(downloads(), ec)) {
                    const std::string file = entry.path().filename().string();
                    if (!file.starts_with(prefix) || !file.ends_with(".json")) continue;
                    const Value reports = read_json_file(entry.path());
                    report = member(reports, name);
                    if (report.kind() == Value::Kind::Object) return true;
                }
                return false;
            },
            limit);
        return report.kind() == Value::Kind::Object ? report : Value();
    }

    // Tells a page waiting in T.hiddenByTest() to go on.
    void hide_for_page(unsigned long window) { x_tool(display(), "xdotool", {"windowunmap", std::to_string(window)}); }

    // Launches with `script` and waits for its report `name`: null when the
    // window or the report does not come.
    Value launch_for_report(const std::string& script, const std::string& name)
    {
        launch(script);
        if (wait_for_window() == 0) return {};
        return wait_for_report(name);
    }

    std::string map_state(unsigned long window)
    {
        const ToolRun run = x_tool(display(), "xwininfo", {"-id", std::to_string(window)});
        std::smatch m;
        return std::regex_search(run.out, m, std::regex("Map State: (\\w+)")) ? m[1].str() : "";
    }

    // Whether a window manager has framed the window.
    bool managed_by_window_manager(unsigned long window)
    {
        return x_tool(display(), "xprop", {"-id", std::to_string(window), "_NET_FRAME_EXTENTS"}).out.find(" = ") !=
               std::string::npos;
    }

    void click(int x, int y)
    {
        x_tool(display(), "xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    void keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> args{"key", "--delay", "150"};
        args.insert(args.end(), names.begin(), names.end());
        x_tool(display(), "xdotool", args);
    }

    // What the X selection `which` ("clipboard", "primary") holds.
    std::string selection(const char* which)
    {
        const ToolRun read = x_tool(display(), "xclip", {"-selection", which, "-o"}, 10s);
        return read.exit_code == 0 ? read.out : std::string();
    }

    // Pastes `text` into the focused entry, after `opening` (the keys that
    // open it), and reads it back from the entry's selection, again until it
    // reads right. Typed key by key, the text would race the entry's inline
    // completion, which lands between the keys on a busy machine ("pluglug").
    bool paste_into_entry(const std::string& text, const std::vector<std::string>& opening)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // xclip stays to serve the clipboard until the group is killed.
            Spawned clipboard({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i", text},
                              {{"DISPLAY", display()}}, home / "xclip.log");
            if (!wait_until([&] { return selection("clipboard") == text; }, 10s)) continue;
            keys(opening);
            keys({"ctrl+a", "ctrl+v", "ctrl+a"});
            if (wait_until([&] { return selection("primary") == text; }, 10s)) return true;
        }
        return false;
    }

    void screenshot(const std::string& name)
    {
        const char* dir = std::getenv("VELTO_GUI_ARTIFACTS");
        if (!dir) return;
        std::filesystem::create_directories(dir);
        x_tool(display(), "import", {"-window", "root", (std::filesystem::path(dir) / name).string()});
    }

    static XServer* x_server;
    TempDir home;
    std::map<std::string, std::string> extra_env;
    std::unique_ptr<Spawned> gui;
    int launches = 0; // so far, for telling their reports apart
};

XServer* Desktop::x_server = nullptr;

std::string text_of(const Value& v, std::string_view key)
{
    const Value* found = v.kind() == Value::Kind::Object ? v.find(key) : nullptr;
    return found && found->kind() == Value::Kind::String ? found->as_string() : "";
}

std::string fmt_geometry(int x, int y, int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

double number_of(const Value& v, std::string_view key)
{
    const Value* found = v.kind() == Value::Kind::Object ? v.find(key) : nullptr;
    if (!found) return -1;
    if (found->kind() == Value::Kind::Integer) return static_cast<double>(found->as_integer());
    if (found->kind() == Value::Kind::Float) return found->as_float();
    return -1;
}

std::string this_host()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

double mem_total_gb()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kb = 0;
    while (in >> key >> kb)
        if (key == "MemTotal:") return kb / (1024.0 * 1024.0);
    return 0;
}

// The X server outlives its clients as it was: a reset when the last one
// leaves (between tests, after each X tool run) would drop a window manager
// or program connecting just then, and turn key repeat back on.
TEST_F(Desktop, TheXServerStaysAsItWasWhenItsLastClientLeaves)
{
    ASSERT_EQ(x_tool(display(), "xprop", {"-root", "-f", "VELTO_TEST_MARK", "8s", "-set", "VELTO_TEST_MARK", "kept"})
                  .exit_code,
              0);
    // xprop has left: no client is connected now.
    const ToolRun mark = x_tool(display(), "xprop", {"-root", "VELTO_TEST_MARK"});
    EXPECT_NE(mark.out.find("\"kept\""), std::string::npos) << mark.out;
    EXPECT_EQ(keys_repeat(display()), false);
}

TEST_F(Desktop, WindowShowsTheLiveDashboardOfThisMachine)
{
    Spawned sleeper({"sleep", "600"}, {}, home / "sleep.log");
    const std::string script = "const SLEEPER = " + std::to_string(sleeper.pid()) + R"JS(;
let snapshots = 0;
window.veltoBridge.listen('velto://snapshot', () => { snapshots += 1; });
T.snapshotWith(SLEEPER).then(async (snap) => {
  const mine = snap.processes.find((p) => p.pid === SLEEPER);
  T.report('snapshot.json', { hostname: snap.hostname, total_gb: snap.memory.total_gb,
                              cores: snap.cpu.per_core_load.length, name: mine.name, processes: snap.processes.length });
  // The page itself: its host name and no more "connecting" cover.
  await T.until(() => document.getElementById('hostname').textContent === snap.hostname, 20000);
  T.report('page.json', { hostname: document.getElementById('hostname').textContent,
                          covered: !document.getElementById('loading-overlay').classList.contains('hidden') });
  // A few samples into the charts.
  const seen = snapshots;
  await T.until(() => snapshots >= seen + 4, 60000);
  T.report('charted.json', { snapshots });
});
)JS";
    launch(script);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;

    const ToolRun hints = x_tool(display(), "xprop", {"-id", std::to_string(window), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.out.find("minimum size: 900 by 600"), std::string::npos) << hints.out;
    const ToolRun info = x_tool(display(), "xwininfo", {"-id", std::to_string(window)});
    EXPECT_NE(info.out.find("Width: 1400"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 850"), std::string::npos) << info.out;

    const Value snapshot = wait_for_report("snapshot.json");
    ASSERT_EQ(snapshot.kind(), Value::Kind::Object) << "no snapshot listing pid " << sleeper.pid();
    EXPECT_EQ(text_of(snapshot, "hostname"), this_host());
    EXPECT_EQ(text_of(snapshot, "name"), "sleep");
    EXPECT_EQ(number_of(snapshot, "cores"), static_cast<double>(std::thread::hardware_concurrency()));
    EXPECT_NEAR(number_of(snapshot, "total_gb"), mem_total_gb(), 0.01);
    EXPECT_GT(number_of(snapshot, "processes"), 3);

    const Value page = wait_for_report("page.json");
    EXPECT_EQ(text_of(page, "hostname"), this_host());
    ASSERT_NE(page.find("covered"), nullptr);
    EXPECT_FALSE(page.find("covered")->as_bool());

    EXPECT_EQ(wait_for_report("charted.json").kind(), Value::Kind::Object) << "the charts got no more samples";
    screenshot("desktop-window.png");
    EXPECT_TRUE(gui->running());
}

TEST_F(Desktop, KeysChangeTheSavedSettingsAndSaveTheSnapshotText)
{
    const std::string script = R"JS(
T.reportPress();
T.ready().then(() => T.report('ready.json', { ready: true }));
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object);

    click(300, 400); // into the chart, so the page has the keyboard
    ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";
    keys({"n", "h", "3"});
    const auto settings = home / ".config/velto/settings.toml";
    const bool saved = wait_until(
        [&] {
            const std::string text = read_text(settings);
            return text.find("chart_tab = \"net\"") != std::string::npos &&
                   text.find("chart_mode = \"horizon\"") != std::string::npos &&
                   text.find("category_filter = \"dev\"") != std::string::npos;
        },
        30s);
    EXPECT_TRUE(saved) << read_text(settings);

    keys({"s"});
    std::filesystem::path saved_text;
    std::string text;
    wait_until(
        [&] {
            std::error_code ec;
            // The engine makes the download's own name first, empty, and
            // moves the whole file over it at the end.
            for (const auto& entry : std::filesystem::directory_iterator(downloads(), ec)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("velto-snapshot-") && name.ends_with(".txt")) saved_text = entry.path();
            }
            if (!saved_text.empty()) text = read_text(saved_text);
            return !text.empty();
        },
        30s);
    ASSERT_FALSE(saved_text.empty()) << "no snapshot text in " << downloads();
    EXPECT_TRUE(text.starts_with("Velto snapshot \u2014 ")) << text;
    EXPECT_NE(text.find("\nProcesses: "), std::string::npos) << text;
}

// Shift+Tab moves the focus backwards in the first-run question and in the
// settings box, and both keep it, however the keyboard sends it: Shift and
// Tab pressed together, the back-tab key itself, Shift held over a Tab.
TEST_F(Desktop, ShiftTabMovesBackAndStaysInTheQuestionAndTheSettingsBox)
{
    home.write(".config/velto/settings.toml", "telemetry_prompted = false\n");
    const std::string script = R"JS(
T.reportPress();
const shown = (id) => document.getElementById(id).classList.contains('visible');
const phase = () => shown('telem-modal') ? 'question' : shown('help-overlay') ? 'box' : '';
const wanted = { question: 6, box: 7 };
const steps = { question: [], box: [] };
// Where the focus is once the page has handled each Tab.
document.addEventListener('keyup', (ev) => {
  const p = phase();
  if (ev.code !== 'Tab' || !p) return;
  const e = document.activeElement;
  const name = !e || e === document.body ? '' : e.id || e.tagName + ' ' + Array.prototype.indexOf.call(document.querySelectorAll('*'), e);
  steps[p].push({ name, inBox: document.getElementById('help-overlay').contains(e) });
  if (steps[p].length === wanted[p]) T.report(p + '.json', { steps: steps[p] });
});
T.until(() => phase() === 'question', 60000).then((asked) => { if (asked) T.report('asked.json', {}); });
T.until(() => document.getElementById('loading-overlay').classList.contains('hidden'), 300000)
  .then((ready) => { if (ready) T.report('ready.json', {}); });
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("asked.json").kind(), Value::Kind::Object) << "the first-run question did not come";
    click(20, 20); // beside the question, so the page has the keyboard
    ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";

    // Each is one Shift+Tab.
    const std::vector<std::vector<std::string>> back_tabs = {
        {"key", "shift+Tab"}, {"key", "ISO_Left_Tab"}, {"keydown", "Shift_L", "key", "Tab", "keyup", "Shift_L"}};
    const auto tab = [&] { x_tool(display(), "xdotool", {"key", "Tab"}); };
    const auto names = [](const Value& report) {
        std::vector<std::string> out;
        for (const Value& step : member(report, "steps").as_array()) out.push_back(text_of(step, "name"));
        return out;
    };

    tab();
    tab();
    tab(); // round to the first answer
    for (const auto& back : back_tabs) {
        x_tool(display(), "xdotool", back);
        if (&back != &back_tabs.back()) tab();
    }
    const Value question = wait_for_report("question.json");
    ASSERT_EQ(question.kind(), Value::Kind::Object) << "the page did not see six Tabs";
    EXPECT_EQ(names(question),
              (std::vector<std::string>{"telem-yes", "telem-no", "telem-yes", "telem-no", "telem-yes", "telem-no"}));

    keys({"Return"}); // "no thanks", which has the focus
    ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not go on after the answer";
    keys({"question"});
    tab(); // to the box's first control
    for (const auto& back : back_tabs) {
        x_tool(display(), "xdotool", back);
        tab();
    }
    const Value box = wait_for_report("box.json");
    ASSERT_EQ(box.kind(), Value::Kind::Object) << "the page did not see seven Tabs in the settings box";
    const auto& steps = member(box, "steps").as_array();
    const std::vector<std::string> seen = names(box);
    for (const Value& step : steps) EXPECT_TRUE(member(step, "inBox").as_bool()) << "the focus left the box";
    // From the first control back to the last, and on from the last to the first.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen, (std::vector<std::string>{seen[0], seen[1], seen[0], seen[1], seen[0], seen[1], seen[0]}));
}

// A broken velto.toml and a settings.toml read only in part: the program
// starts on the defaults, logs the configuration's error with its cause and
// tells the user in the page.
TEST_F(Desktop, WhatCouldNotBeReadAtStartIsLoggedAndShown)
{
    const auto velto_toml = home.write(".config/velto/velto.toml", "[general]\nrefresh_ms = \"fast\"\n");
    home.write(".config/velto/settings.toml", "telemetry_prompted = true\nsplit_pct = 99999\nchart_tab = \"banana\"\n");
    const std::string script = R"JS(
(async () => {
  const seen = [];
  await T.until(() => {
    const t = document.getElementById('toast');
    if (t && t.classList.contains('show') && !seen.includes(t.textContent)) seen.push(t.textContent);
    return seen.length >= 2;
  }, 40000);
  const tab = document.querySelector('.tab.on');
  T.report('notices.json', { seen, tab: tab ? tab.dataset.m : '' });
})();
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value report = wait_for_report("notices.json", 90s);
    ASSERT_EQ(report.kind(), Value::Kind::Object);
    const std::string config_notice =
        "velto.toml could not be read: Failed to parse config from " + velto_toml.string() +
        ": key `refresh_ms` at line 2: invalid type: string \"fast\", expected u64; defaults in use";
    const std::string settings_notice = "Some settings in " + (home / ".config/velto/settings.toml").string() +
                                        " could not be read and take their defaults: split_pct (invalid value: "
                                        "integer `99999`, expected u16), chart_tab (\"banana\" is not one of "
                                        "cpu, gpu, mem, net, disk); their lines stay as written, and a save that "
                                        "changes one of them keeps the file as settings.toml.bad first";
    const Value& seen = member(report, "seen");
    ASSERT_EQ(seen.kind(), Value::Kind::Array);
    std::vector<std::string> texts;
    for (const Value& v : seen.as_array()) texts.push_back(v.kind() == Value::Kind::String ? v.as_string() : "");
    EXPECT_EQ(texts, (std::vector<std::string>{config_notice, settings_notice}));
    // An unknown tab is the default one, marked.
    EXPECT_EQ(text_of(report, "tab"), "cpu");
    const std::string log = read_text(home / "gui.log");
    EXPECT_NE(log.find(" error velto::config] " + config_notice), std::string::npos) << log;
}

// Texts in settings.toml that name no choice: the page shows the default
// choices, marked, and a full process list.
TEST_F(Desktop, UnknownChoicesInTheSettingsShowTheDefaultOnes)
{
    home.write(".config/velto/settings.toml", "telemetry_prompted = true\nchart_tab = \"banana\"\n"
                                              "category_filter = \"nonsense\"\nsort_column = \"colour\"\n");
    const std::string script = R"JS(
T.ready().then(async () => {
  await T.until(() => document.querySelectorAll('.proc-row').length > 0, 60000);
  const marked = (selector, key) => Array.from(document.querySelectorAll(selector)).map((e) => e.dataset[key]);
  T.report('choices.json', {
    tabs: marked('.tab.on', 'm'),
    cats: marked('.cat-tab.on', 'cat'),
    rows: document.querySelectorAll('.proc-row').length,
  });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value report = wait_for_report("choices.json", 90s);
    ASSERT_EQ(report.kind(), Value::Kind::Object);
    auto texts = [&](const char* key) {
        std::vector<std::string> out;
        const Value& list = member(report, key);
        if (list.kind() == Value::Kind::Array)
            for (const Value& v : list.as_array()) out.push_back(v.kind() == Value::Kind::String ? v.as_string() : "");
        return out;
    };
    EXPECT_EQ(texts("tabs"), std::vector<std::string>{"cpu"});
    EXPECT_EQ(texts("cats"), std::vector<std::string>{"all"});
    EXPECT_GT(number_of(report, "rows"), 0);
}

TEST_F(Desktop, KillsAProcessFoundBySearchSelectedAndConfirmed)
{
    // A name of its own, so the search finds only it.
    const auto victim = home / "veltovictim";
    std::filesystem::copy_file("/bin/sleep", victim);
    Spawned target({victim.string(), "600"}, {}, home / "victim.log");
    const std::string script = "const VICTIM = " + std::to_string(target.pid()) + R"JS(;
T.reportPress();
T.snapshotWith(VICTIM).then(async () => {
  await T.ready();
  T.report('seen.json', { seen: true });
  const input = await T.until(() => document.activeElement === document.getElementById('search-input'), 60000);
  if (!input) return;
  T.report('search.json', { open: true });
  const row = await T.until(() => {
    const input = document.getElementById('search-input');
    const found = document.querySelector('.proc-row[data-pid="' + VICTIM + '"]');
    return input && input.value === 'veltovictim' && found ? found : null;
  }, 60000);
  if (!row) return;
  const r = row.getBoundingClientRect();
  T.report('row.json', { x: r.left + r.width / 2, y: r.top + r.height / 2 });
  if (!await T.until(() => document.querySelector('.proc-row.selected[data-pid="' + VICTIM + '"]'), 60000)) return;
  T.report('selected.json', { selected: true });
  if (await T.until(() => document.getElementById('kill-modal').classList.contains('visible'), 60000))
    T.report('confirm.json', { text: document.getElementById('kill-modal').textContent });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("seen.json").kind(), Value::Kind::Object) << "the victim never showed up";

    click(300, 400); // into the chart, so the page has the keyboard
    ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";
    keys({"slash"});
    ASSERT_EQ(wait_for_report("search.json").kind(), Value::Kind::Object) << "the search field did not open";
    x_tool(display(), "xdotool", {"type", "--delay", "80", "veltovictim"});
    keys({"Return"});
    const Value row = wait_for_report("row.json");
    ASSERT_EQ(row.kind(), Value::Kind::Object) << "the search did not list the victim";
    // No window manager: the window and the page start at the screen's corner.
    click(static_cast<int>(number_of(row, "x")), static_cast<int>(number_of(row, "y")));
    ASSERT_EQ(wait_for_report("selected.json").kind(), Value::Kind::Object) << "the victim's row never became selected";
    keys({"x"});
    const Value confirm = wait_for_report("confirm.json");
    ASSERT_EQ(confirm.kind(), Value::Kind::Object) << "no question before the kill";
    EXPECT_NE(text_of(confirm, "text").find("veltovictim"), std::string::npos) << text_of(confirm, "text");
    EXPECT_TRUE(target.running());
    keys({"y"});
    EXPECT_EQ(target.wait_exit(20s), 128 + SIGKILL);
}

// The tests that give a process's pid to another process run in a pid
// namespace of their own (tests/desktop/in_pid_namespace.sh), where they may
// choose the next pid without touching the machine's pid allocation.
class DesktopPidReuse : public Desktop {
protected:
    void SetUp() override
    {
        const char* outer = std::getenv("VELTO_OUTER_PID_NAMESPACE");
        std::error_code ec;
        const std::string inner = std::filesystem::read_symlink("/proc/self/ns/pid", ec).string();
        if (outer == nullptr || *outer == '\0' || ec || inner == outer)
            GTEST_SKIP() << "not in a pid namespace of its own: run through tests/desktop/in_pid_namespace.sh";
        Desktop::SetUp();
    }

    // A copy of sleep under `name`, once per name.
    std::string sleeper(const std::string& name)
    {
        const auto program = home / name;
        if (!std::filesystem::exists(program)) std::filesystem::copy_file("/bin/sleep", program);
        return program.string();
    }

    std::unique_ptr<Spawned> start(const std::string& name)
    {
        return std::make_unique<Spawned>(std::vector<std::string>{sleeper(name), "600"},
                                         std::map<std::string, std::string>{}, home / (name + ".log"));
    }

    // Ends `process` and starts another under its pid and name: the pid
    // namespace's next pid is set (ns_last_pid), again while some other
    // process or thread takes it first. Null when it never gets the pid.
    std::unique_ptr<Spawned> take_pid_of(std::unique_ptr<Spawned>& process, const std::string& name)
    {
        const pid_t pid = process->pid();
        process->kill_group();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::ofstream last_pid("/proc/sys/kernel/ns_last_pid");
                last_pid << pid - 1;
                if (!last_pid.flush()) return nullptr;
            }
            auto newcomer = start(name);
            if (newcomer->pid() == pid) return newcomer;
        }
        return nullptr;
    }

    // Reports "asked.json" with the question once it shows; then, once a
    // snapshot lists a process named "veltomarker" (started after the pid
    // changed hands), "marker.json"; then, once the kill has been answered,
    // "answered.json" with every notice shown so far, the answer last.
    static std::string answer_script()
    {
        return R"JS(
const toasts = [];
const toast = document.getElementById('toast');
new MutationObserver(() => {
  if (toast.classList.contains('show') && toasts[toasts.length - 1] !== toast.textContent) toasts.push(toast.textContent);
}).observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
const marked = new Promise((resolve) => {
  window.veltoBridge.listen('velto://snapshot', (e) => {
    if (e.payload.processes.some((p) => p.name === 'veltomarker')) resolve();
  });
});
T.ready().then(async () => {
  if (!await T.until(() => document.getElementById('kill-modal').classList.contains('visible'), 120000)) return;
  T.report('asked.json', { text: document.getElementById('kill-modal-msg').textContent });
  await marked;
  T.report('marker.json', {});
  if (!await T.until(() => pendingKill === null && toasts.length > 0, 120000)) return;
  T.report('answered.json', { toasts });
});
)JS";
    }

    // Opens the page's search with `text`, then reports "listed.json" once
    // it lists `count` rows, with the middle of the row of `pid`.
    static std::string search_script(const std::string& text, int count, pid_t pid)
    {
        return "const SEARCH = '" + text + "', ROWS = " + std::to_string(count) + ", PID = " + std::to_string(pid) +
               R"JS(;
T.reportPress();
T.ready().then(async () => {
  openSearch();
  const input = document.getElementById('search-input');
  input.value = SEARCH;
  input.dispatchEvent(new Event('input'));
  input.blur();
  const row = () => document.querySelector('.proc-row[data-pid="' + PID + '"]');
  if (!await T.until(() => document.querySelectorAll('#proctbody .proc-row').length === ROWS && row(), 60000)) return;
  const r = row().getBoundingClientRect();
  T.report('listed.json', { x: r.left + r.width / 2, y: r.top + r.height / 2 });
  if (await T.until(() => row() && row().classList.contains('selected'), 60000)) T.report('selected.json', {});
});
)JS";
    }

    // Once the question is on screen: the pid of `process` goes to a new
    // process of the same name, a snapshot after that reaches the page, and
    // the user confirms. The notices the page showed, or why the steps
    // stopped; the new process, when it could be started.
    struct Confirmed {
        std::vector<std::string> toasts;
        std::unique_ptr<Spawned> newcomer;
    };
    Confirmed confirm_after_pid_changed_hands(std::unique_ptr<Spawned>& process, const std::string& name)
    {
        Confirmed confirmed;
        confirmed.newcomer = take_pid_of(process, name);
        if (!confirmed.newcomer) {
            ADD_FAILURE() << "no process could be started under the pid";
            return confirmed;
        }
        auto marker = start("veltomarker");
        if (wait_for_report("marker.json", 120s).kind() != Value::Kind::Object) {
            ADD_FAILURE() << "no snapshot after the pid changed hands reached the page";
            return confirmed;
        }
        keys({"y"});
        const Value answered = wait_for_report("answered.json", 120s);
        const Value& toasts = member(answered, "toasts");
        if (toasts.kind() != Value::Kind::Array) {
            ADD_FAILURE() << "the kill was not answered";
            return confirmed;
        }
        for (const Value& t : toasts.as_array())
            confirmed.toasts.push_back(t.kind() == Value::Kind::String ? t.as_string() : "");
        return confirmed;
    }
};

// The question names one process; before the user answers, that process
// ends and its pid goes to a new process of the same name, which the page's
// next list shows under that pid. The kill leaves the newcomer alone and
// says why.
TEST_F(DesktopPidReuse, AKillConfirmedAfterItsPidChangedHandsEndsNothing)
{
    auto victim = start("veltovictim");
    const pid_t pid = victim->pid();
    launch(search_script("veltovictim", 1, pid) + answer_script());
    ASSERT_NE(wait_for_window(), 0u);
    const Value row = wait_for_report("listed.json");
    ASSERT_EQ(row.kind(), Value::Kind::Object) << "the search did not list the process";
    // No window manager: the window and the page start at the screen's corner.
    click(static_cast<int>(number_of(row, "x")), static_cast<int>(number_of(row, "y")));
    ASSERT_EQ(wait_for_report("selected.json").kind(), Value::Kind::Object) << "the row never became selected";
    keys({"x"});
    const Value asked = wait_for_report("asked.json");
    ASSERT_EQ(asked.kind(), Value::Kind::Object) << "no question";
    EXPECT_EQ(text_of(asked, "text"), "Kill veltovictim (PID " + std::to_string(pid) + ")?");

    const Confirmed confirmed = confirm_after_pid_changed_hands(victim, "veltovictim");
    ASSERT_TRUE(confirmed.newcomer);
    ASSERT_FALSE(confirmed.toasts.empty());
    EXPECT_EQ(confirmed.toasts.back(),
              "Process had already ended: PID " + std::to_string(pid) + " now belongs to another process");
    EXPECT_TRUE(confirmed.newcomer->running()) << "the process that took the pid was ended";
}

// The same for a list: each process is checked on its own; the one whose pid
// changed hands is left alone and named, the others are ended.
TEST_F(DesktopPidReuse, KillAllLeavesAloneTheOneWhosePidChangedHands)
{
    std::vector<std::unique_ptr<Spawned>> group;
    for (int i = 0; i < 3; ++i) group.push_back(start("veltogroup"));
    const pid_t taken = group[1]->pid();
    launch(search_script("veltogroup", 3, taken) + answer_script());
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("listed.json").kind(), Value::Kind::Object) << "the search did not list the group";
    click(300, 400); // into the chart, so the page has the keyboard
    ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";
    keys({"shift+x"});
    const Value asked = wait_for_report("asked.json");
    ASSERT_EQ(asked.kind(), Value::Kind::Object) << "no question";
    EXPECT_EQ(text_of(asked, "text"), "Kill 3 processes (veltogroup)?");

    const Confirmed confirmed = confirm_after_pid_changed_hands(group[1], "veltogroup");
    ASSERT_TRUE(confirmed.newcomer);
    ASSERT_FALSE(confirmed.toasts.empty());
    EXPECT_EQ(confirmed.toasts.back(), "Killed 2/3 (1 failed): veltogroup (PID " + std::to_string(taken) +
                                           "): Process had already ended: PID " + std::to_string(taken) +
                                           " now belongs to another process");
    EXPECT_TRUE(confirmed.newcomer->running()) << "the process that took the pid was ended";
    EXPECT_EQ(group[0]->wait_exit(20s), 128 + SIGKILL);
    EXPECT_EQ(group[2]->wait_exit(20s), 128 + SIGKILL);
}

// A click on a row selects it even when a snapshot rewrites the figure
// under the pointer between the button going down and coming up.
TEST_F(Desktop, ARowClickedWhileASnapshotRewritesItsFigureIsSelected)
{
    // Busy and idle by turns, so its CPU figure changes from one snapshot to the next.
    const auto busy = home / "veltobusy";
    std::filesystem::copy_file("/bin/sh", busy);
    Spawned busy_process(
        {busy.string(), "-c", "while :; do i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done; sleep 0.5; done"}, {},
        home / "busy.log");
    const std::string script = "const BUSY = " + std::to_string(busy_process.pid()) + R"JS(;
const row = () => document.querySelector('.proc-row[data-pid="' + BUSY + '"]');
T.ready().then(async () => {
  openSearch();
  const input = document.getElementById('search-input');
  input.value = 'veltobusy';
  input.dispatchEvent(new Event('input'));
  input.blur();
  if (!await T.until(row, 60000)) return;
  const figure = row().children[2].firstElementChild;
  const r = figure.getBoundingClientRect();
  T.report('figure.json', { x: r.left + r.width / 2, y: r.top + r.height / 2 });
  document.addEventListener('pointerdown', () => {
    new MutationObserver((records, observer) => {
      observer.disconnect();
      T.report('rewritten.json', {});
    }).observe(figure, { childList: true, characterData: true, subtree: true });
  }, { once: true });
  if (await T.until(() => row() && row().classList.contains('selected'), 60000)) T.report('selected.json', {});
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value figure = wait_for_report("figure.json");
    ASSERT_EQ(figure.kind(), Value::Kind::Object) << "the search did not list the busy process";
    // No window manager: the window and the page start at the screen's corner.
    x_tool(display(), "xdotool",
           {"mousemove", std::to_string(static_cast<int>(number_of(figure, "x"))),
            std::to_string(static_cast<int>(number_of(figure, "y"))), "mousedown", "1"});
    const bool rewritten = wait_for_report("rewritten.json").kind() == Value::Kind::Object;
    x_tool(display(), "xdotool", {"mouseup", "1"});
    ASSERT_TRUE(rewritten) << "no snapshot changed the figure while the button was down";
    EXPECT_EQ(wait_for_report("selected.json").kind(), Value::Kind::Object) << "the click was lost";
}

TEST_F(Desktop, ASecondLaunchShowsTheFirstWindowAndExitsWithZero)
{
    launch();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    x_tool(display(), "xdotool", {"windowunmap", std::to_string(window)});
    ASSERT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 10s));

    Spawned second({program_path()}, environment(), home / "second.log");
    EXPECT_EQ(second.wait_exit(60s), 0);
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsViewable"; }, 10s));
    EXPECT_TRUE(gui->running());
    // It handed over before anything else: no configuration read, no sampler.
    EXPECT_EQ(read_text(home / "second.log").find("velto.toml"), std::string::npos) << read_text(home / "second.log");
}

// Anonymous resident memory of a process, in KiB; -1 when it cannot be read.
long resident_anonymous_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kib = -1;
    while (in >> key) {
        if (key == "RssAnon:") {
            in >> kib;
            break;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return kib;
}

// Every snapshot crosses to the page as one event: with a thousand processes
// in the table that is about 150 KB a second, and none of it may stay behind.
// Measured over thirty snapshots once fifteen have warmed the caches.
TEST_F(Desktop, SnapshotsSentToThePageLeaveNoMemoryBehind)
{
    if (program_path().find("/sanitized/") != std::string::npos)
        GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
    Spawned idle({"/bin/sh", "-c", "for i in $(seq 1000); do sleep 1000 & done; wait"}, {}, home / "idle.log");
    const std::string script = R"JS(
let snapshots = 0;
window.veltoBridge.listen('velto://snapshot', () => { snapshots += 1; });
T.ready().then(async () => {
  await T.until(() => snapshots >= 15, 120000);
  T.report('warm.json', { snapshots });
  await T.until(() => snapshots >= 45, 180000);
  T.report('done.json', { snapshots });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("warm.json", 120s).kind(), Value::Kind::Object) << "fewer than 15 snapshots";
    const long before = resident_anonymous_kib(gui->pid());
    const Value done = wait_for_report("done.json", 150s);
    const long after = resident_anonymous_kib(gui->pid());
    ASSERT_EQ(done.kind(), Value::Kind::Object) << "fewer than 45 snapshots";
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 2048) << "anonymous memory grew from " << before << " KiB to " << after
                                    << " KiB in 30 snapshots";
}

// The environment of a child of `parent` whose name starts with `name`, one
// entry a line; empty while there is none.
std::string child_environment(pid_t parent, std::string_view name)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || !line.substr(open + 1, close - open - 1).starts_with(name)) continue;
        std::string environment = read_text(entry.path() / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        return environment;
    }
    return {};
}

// The web engine's own allocator hands freed pages back a few at a time,
// many times a second; the web process runs on the C library's instead.
TEST_F(Desktop, TheWebProcessRunsOnTheCLibrarysAllocator)
{
    launch();
    ASSERT_NE(wait_for_window(), 0u);
    std::string environment;
    wait_until([&] { return !(environment = child_environment(gui->pid(), "WebKitWebProces")).empty(); }, 30s);
    ASSERT_FALSE(environment.empty()) << "no web process under the program";
    EXPECT_NE(("\n" + environment).find("\nMalloc=1\n"), std::string::npos) << environment;
}

TEST_F(Desktop, ClosingTheWindowEndsTheProgramWhenNoTrayIconCanBringItBack)
{
    launch("T.ready().then(() => T.report('ready.json', {}));");
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not start";
    ASSERT_TRUE(send_close_request(display(), window));
    EXPECT_EQ(gui->wait_exit(30s), 0);
    EXPECT_NE(read_text(home / ".config/app.velto.desktop/.window-state.json").find("\"width\":1400"),
              std::string::npos);
}

// A logout ends the program with SIGTERM: it still ends by the signal, and
// the window comes back where it was at the next start.
TEST_F(Desktop, EndedBySigtermItKeepsTheWindowsPlace)
{
    launch("T.ready().then(() => T.report('ready.json', {}));");
    ASSERT_NE(wait_for_window(), 0u);
    ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not start";
    const auto state = home / ".config/app.velto.desktop/.window-state.json";
    ASSERT_FALSE(std::filesystem::exists(state));
    ASSERT_EQ(::kill(gui->pid(), SIGTERM), 0);
    EXPECT_EQ(gui->wait_exit(30s), 128 + SIGTERM);
    EXPECT_NE(read_text(state).find("\"width\":1400"), std::string::npos) << read_text(state);
}

// A choice made right before the program ends is saved however it ends, and
// the window's place with it: the tray menu's Quit, the page's quit command
// sent right after the key, the window closed where no tray icon keeps it, a
// logout's SIGTERM (and the SIGHUP that follows it), a SIGHUP alone.
TEST_F(Desktop, AChoiceMadeRightBeforeTheEndIsSavedHoweverTheProgramEnds)
{
    enum class Way : std::uint8_t { TrayMenu, PageCommand, WindowClosed, Signals };
    struct Case {
        const char* name;
        Way way;
        std::vector<int> signals; // sent one right after the other
        int exit_code;
    };
    const Case cases[] = {
        {"tray menu", Way::TrayMenu, {}, 0},
        {"page's quit command", Way::PageCommand, {}, 0},
        {"window closed", Way::WindowClosed, {}, 0},
        {"SIGTERM", Way::Signals, {SIGTERM}, 128 + SIGTERM},
        {"SIGTERM then SIGHUP", Way::Signals, {SIGTERM, SIGHUP}, 128 + SIGTERM},
        {"SIGHUP", Way::Signals, {SIGHUP}, 128 + SIGHUP},
    };
    const auto settings = home / ".config/velto/settings.toml";
    const auto window_state = home / ".config/app.velto.desktop/.window-state.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.write(".config/velto/settings.toml", "telemetry_prompted = true\n");
        std::filesystem::remove(window_state);
        std::optional<TrayHostThread> tray;
        if (c.way == Way::TrayMenu) tray.emplace();
        // The page's own key handler runs first: the page has sent the
        // choice when this listener hears the key.
        const std::string script =
            std::string("const QUIT_FROM_PAGE = ") + (c.way == Way::PageCommand ? "true" : "false") + R"JS(;
T.reportPress();
T.ready().then(() => T.report('ready.json', {}));
document.addEventListener('keydown', (e) => {
  if (e.key !== 'm') return;
  if (QUIT_FROM_PAGE) window.veltoBridge.invoke('quit_app');
  else T.report('key.json', {});
});
)JS";
        launch(script);
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u);
        ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not start";
        std::optional<ItemAddress> item;
        std::vector<TrayMenuEntry> menu;
        if (tray) {
            ASSERT_TRUE(wait_until([&] { return (item = tray->host().item()).has_value(); }, 60s)) << "no tray item";
            ASSERT_TRUE(wait_until([&] { return (menu = tray->host().menu(*item)).size() == 6; }, 20s));
            ASSERT_EQ(menu[5].label, "Quit Velto");
        }
        click(300, 400); // into the chart, so the page has the keyboard
        ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";

        keys({"m"});
        if (c.way != Way::PageCommand) {
            ASSERT_EQ(wait_for_report("key.json").kind(), Value::Kind::Object) << "the key did not reach the page";
        }
        switch (c.way) {
        case Way::TrayMenu: tray->host().click(*item, menu[5].id); break;
        case Way::PageCommand: break;
        case Way::WindowClosed: ASSERT_TRUE(send_close_request(display(), window)); break;
        case Way::Signals:
            for (const int signal : c.signals) ASSERT_EQ(::kill(gui->pid(), signal), 0);
            break;
        }
        EXPECT_EQ(gui->wait_exit(60s), c.exit_code);
        EXPECT_NE(read_text(settings).find("\nchart_tab = \"mem\"\n"), std::string::npos) << read_text(settings);
        EXPECT_NE(read_text(window_state).find("\"width\":1400"), std::string::npos) << read_text(window_state);
    }
}

// A plugin that never reads its input, ignores SIGTERM and keeps a helper
// process in its group: gone, helper and all, when the program quits and
// when it is ended with SIGTERM.
TEST_F(Desktop, PluginsEndWithTheProgram)
{
    struct Case {
        const char* way;
        int signal; // 0: the window is closed
        int exit_code;
    };
    // An abort is how the web engine ends the program when it cannot go on
    // (no thread could be started): the plugins end, and the log says why.
    const Case cases[] = {{"quit", 0, 0}, {"sigterm", SIGTERM, 128 + SIGTERM}, {"abort", SIGABRT, 128 + SIGABRT}};
    for (const Case& c : cases) {
        const auto pids = home / (std::string("pids-") + c.way);
        std::filesystem::create_directories(pids);
        home.write(".config/velto/plugins.toml", "[[plugins]]\nname = \"stubborn\"\ncommand = \"" VELTO_TEST_BIN_DIR
                                                 "/velto-fake-plugin\"\nargs = [\"stubborn\", \"--pid-dir\", \"" +
                                                     pids.string() + "\"]\ntimeout_ms = 300\n");
        launch();
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u) << c.way;
        ASSERT_TRUE(plugin_and_helper_started(pids, 60s)) << c.way << ": the plugin and its helper never both ran";

        if (c.signal == 0)
            ASSERT_TRUE(send_close_request(display(), window));
        else
            ASSERT_EQ(::kill(gui->pid(), c.signal), 0);
        EXPECT_EQ(gui->wait_exit(30s), c.exit_code) << c.way;

        EXPECT_EQ(recorded_pids_left_running(pids), std::vector<int>{})
            << c.way << ": plugin processes outlived the program";
        const bool cause_told =
            read_text(home / "gui.log").find("velto: fatal: ended by a crash: SIGABRT\n") != std::string::npos;
        EXPECT_EQ(cause_told, c.signal == SIGABRT) << c.way;
    }
}

// Width and height from a PNG file's header; 0 x 0 when it is not one.
std::pair<unsigned, unsigned> png_size(const std::filesystem::path& file)
{
    const std::string bytes = read_text(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

// With a tray host on the session bus: the icon registers, its picture is
// redrawn about once a second with its texts, the middle click toggles the
// window, closing hides it, and the menu shows it and quits.
TEST_F(Desktop, TrayIconDrawsTheLiveChartAndItsMenuDrivesTheWindow)
{
    TrayHostThread tray;
    const auto pictures = home / "tray";
    extra_env["VELTO_TRAY_ICON_DIR"] = pictures.string();
    const auto launched = std::chrono::steady_clock::now();
    launch();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    std::optional<ItemAddress> item;
    ASSERT_TRUE(wait_until([&] { return (item = tray.host().item()).has_value(); }, 60s)) << "no item registered";
    EXPECT_EQ(tray.host().property(*item, "IconThemePath"), pictures.string());

    // Every redraw writes a new picture, "velto-cpu-<pid>-<n>.png", numbered
    // in the order the program made them; only the latest two stay. The
    // installation's empty chart is number 0, the first snapshot's (a new
    // mode) the next, and from then on the throttle allows one a second: a
    // number seen is never above 2 + the whole seconds since the launch,
    // however late a busy machine let the program write it or the test see
    // it. Watched for 12 s, until picture 5 was made, and until three times
    // as long after the launch as the first throttled picture took to be
    // seen: by then a program that redrew twice a second would be past the
    // bound, however slowly it started.
    std::set<std::string> seen;
    std::optional<std::string> too_many;
    unsigned long latest = 0;
    std::optional<std::chrono::steady_clock::duration> first_throttled_seen;
    const auto watch_start = std::chrono::steady_clock::now();
    wait_until(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(pictures, ec)) {
                const std::string name = entry.path().filename().string();
                if (!name.ends_with(".png") || seen.contains(name)) continue;
                const auto size = png_size(entry.path());
                if (!std::filesystem::exists(entry.path())) continue; // removed meanwhile
                seen.insert(name);
                EXPECT_EQ(size, (std::pair<unsigned, unsigned>{32, 32})) << name;
                const unsigned long n = std::stoul(name.substr(name.rfind('-') + 1));
                const auto since_launch = std::chrono::steady_clock::now() - launched;
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_launch).count();
                if (n > 2 + static_cast<unsigned long>(seconds) && !too_many)
                    too_many = name + " seen " + std::to_string(seconds) + " s after the launch";
                if (n >= 2 && !first_throttled_seen) first_throttled_seen = since_launch;
                latest = std::max(latest, n);
            }
            const auto now = std::chrono::steady_clock::now();
            return now - watch_start >= 12s && latest >= 5 && now - launched >= 3 * first_throttled_seen.value_or(1h);
        },
        180s);
    EXPECT_GE(latest, 5u) << "redraws made: " << latest + 1;
    EXPECT_FALSE(too_many.has_value()) << "redrawn more often than once a second: " << too_many.value_or("");
    const std::string shown = tray.host().property(*item, "IconName");
    EXPECT_TRUE(seen.contains(shown + ".png") || std::filesystem::exists(pictures / (shown + ".png"))) << shown;

    // Tooltip and title, as the indicator carries them.
    EXPECT_TRUE(tray.host().property(*item, "Title").starts_with("Velto \u00b7 CPU "))
        << tray.host().property(*item, "Title");
    EXPECT_TRUE(tray.host().property(*item, "XAyatanaLabel").starts_with("CPU "))
        << tray.host().property(*item, "XAyatanaLabel");

    tray.host().middle_click(*item);
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 20s)) << "the middle click did not hide";
    tray.host().middle_click(*item);
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsViewable"; }, 20s)) << "the middle click did not show";

    ASSERT_TRUE(send_close_request(display(), window));
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 20s)) << "closing did not hide";
    EXPECT_TRUE(gui->running());

    std::vector<TrayMenuEntry> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = tray.host().menu(*item)).size() == 6; }, 20s));
    EXPECT_EQ(menu[0].label, "Show window");
    EXPECT_EQ(menu[5].label, "Quit Velto");
    tray.host().click(*item, menu[0].id);
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsViewable"; }, 20s)) << "the menu did not show it";
    screenshot("desktop-window-from-tray.png");
    tray.host().click(*item, menu[5].id);
    EXPECT_EQ(gui->wait_exit(30s), 0);
    EXPECT_FALSE(std::filesystem::exists(pictures)) << "the pictures stay behind";
}

// Every one of the 22 commands, called from the page through the real bridge.
TEST_F(Desktop, EveryCommandAnswersThroughTheBridge)
{
    LocalServer releases;
    releases.server().Get("/repos/marenost/velto/releases/latest", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"tag_name":"v1.6.0","html_url":"https://example.org/release","body":"  Faster.  "})",
                        "application/json");
    });
    releases.start();
    extra_env["VELTO_RELEASES_API"] = releases.url();
    Spawned sleeper({"sleep", "600"}, {}, home / "sleep.log");
    const std::string plugin = (home / "plug").string();
    std::filesystem::copy_file(std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin", plugin);
    const std::string script = "const SLEEPER = " + std::to_string(sleeper.pid()) + ";\n" + R"JS(
(async () => {
  const r = {};
  r.version = await T.call('get_app_version');
  r.unknown = await T.call('get_App_version');
  r.missing = await T.call('kill_process', {});
  r.bytes = await T.call('kill_process', new Uint8Array([1, 2]));
  r.platform = await T.call('get_platform_info');
  r.gpus = await T.call('get_gpu_info');
  const sleeper = (await T.snapshotWith(SLEEPER)).processes.find((p) => p.pid === SLEEPER);
  r.snapshot = (await T.call('get_snapshot')).value.processes.some((p) => p.pid === SLEEPER);
  const before = (await T.call('get_settings')).value;
  r.save = await T.call('save_settings', { settings: Object.assign({}, before, { chart_tab: 'disk', anonymous_id: 'forged' }) });
  const after = (await T.call('get_settings')).value;
  r.saved_tab = after.chart_tab;
  r.kept_id = after.anonymous_id === before.anonymous_id;
  r.choice = await T.call('set_telemetry_choice', { enabled: false });
  r.prompted = await T.call('get_telemetry_prompted');
  r.track = await T.call('track_event', { event: { event: 'tab_switch', tab: 'cpu' } });
  r.track_shutdown = await T.call('track_event', { event: { event: 'shutdown' } });
  r.kill_bare = await T.call('kill_process', { pid: SLEEPER });
  r.kill_bare_list = await T.call('kill_processes', { pids: [SLEEPER] });
  r.kill = await T.call('kill_process', { process: { pid: sleeper.pid, name: sleeper.name, start_time: sleeper.start_time } });
  r.kill_none = await T.call('kill_processes', { processes: [] });
  r.kill_zero = await T.call('kill_processes', { processes: [{ pid: 0, name: 'idle', start_time: '0' }] });
  r.open_http = await T.call('open_url', { url: 'http://example.org' });
  r.open_url = await T.call('open_url', { url: 'https://example.org/velto' });
  r.open_manual = await T.call('open_manual');
  r.list_empty = await T.call('plugins_list');
  r.add_unpicked = await T.call('plugins_add', { path: PLUGIN, args: [] });
  T.report('picking.json', {});
  r.picked = await T.call('plugins_pick_file');
  r.add = await T.call('plugins_add', { path: r.picked.value, args: ['answer', '--name', 'E2E'] });
  r.disable = await T.call('plugins_set_enabled', { name: 'E2E', enabled: false });
  r.list = await T.call('plugins_list');
  r.remove = await T.call('plugins_remove', { name: 'E2E' });
  r.remove_again = await T.call('plugins_remove', { name: 'E2E' });
  r.update = await T.call('check_for_update');
  r.toggle_hide = await T.call('toggle_window_visibility');
  await T.until(() => document.visibilityState === 'hidden', 20000);
  r.hidden_state = document.visibilityState;
  r.toggle_show = await T.call('toggle_window_visibility');
  await T.until(() => document.visibilityState === 'visible', 20000);
  r.shown_state = document.visibilityState;
  r.show = await T.call('show_window');
  T.report('commands.json', r);
  await T.hiddenByTest();
  r.quit = await T.call('quit_app');
})();
)JS";
    launch("const PLUGIN = '" + plugin + "';\n" + script);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);

    // The picker: a file chooser of its own, answered by typing the file's name.
    ASSERT_EQ(wait_for_report("picking.json", 120s).kind(), Value::Kind::Object) << "the script stopped early";
    const ToolRun picker = x_tool(display(), "xdotool",
                                  {"search", "--sync", "--onlyvisible", "--name", "Select a Velto plugin binary"}, 60s);
    ASSERT_EQ(picker.exit_code, 0) << "no file picker";
    x_tool(display(), "xdotool", {"windowfocus", "--sync", picker.out.substr(0, picker.out.find('\n'))});
    EXPECT_TRUE(paste_into_entry("~/plug", {"ctrl+l"})) << "the picker's entry never read ~/plug";
    keys({"Return"});

    const Value r = wait_for_report("commands.json", 120s);
    ASSERT_EQ(r.kind(), Value::Kind::Object) << "the script did not finish";
    hide_for_page(window);
    auto ok = [&](const char* key) {
        return member(member(r, key), "ok").kind() == Value::Kind::Bool && member(member(r, key), "ok").as_bool();
    };
    auto value_text = [&](const char* key) { return text_of(member(r, key), "value"); };
    auto error = [&](const char* key) { return text_of(member(r, key), "error"); };
    auto is_null = [&](const char* key) { return ok(key) && member(member(r, key), "value").is_null(); };

    EXPECT_EQ(value_text("version"), "1.5.1");
    EXPECT_EQ(error("unknown"), "Command get_App_version not found");
    EXPECT_EQ(error("missing"),
              "invalid args `process` for command `kill_process`: command kill_process missing required key process");
    EXPECT_EQ(error("bytes"), "invalid args `process` for command `kill_process`: command kill_process expected a "
                              "value for key process but the IPC call used a bytes payload");
    EXPECT_EQ(text_of(member(member(r, "platform"), "value"), "title"), "No GPU");
    EXPECT_EQ(member(member(r, "gpus"), "value").kind(), Value::Kind::Array);
    EXPECT_TRUE(member(r, "snapshot").as_bool());
    EXPECT_TRUE(is_null("save"));
    EXPECT_EQ(text_of(r, "saved_tab"), "disk");
    EXPECT_TRUE(member(r, "kept_id").as_bool());
    EXPECT_TRUE(is_null("choice"));
    EXPECT_TRUE(member(member(r, "prompted"), "value").as_bool());
    EXPECT_TRUE(is_null("track"));
    EXPECT_TRUE(error("track_shutdown")
                    .starts_with("invalid args `event` for command `track_event`: unknown variant `shutdown`"));
    // A pid alone names no process: refused, and the process it held lived on to be killed by name.
    EXPECT_EQ(error("kill_bare"), "invalid args `pid` for command `kill_process`: a pid alone does not say which "
                                  "process to end; send `process` with its pid, name and start time");
    EXPECT_EQ(error("kill_bare_list"),
              "invalid args `pids` for command `kill_processes`: pids alone do not say which processes to end; send "
              "`processes`, each with its pid, name and start time");
    EXPECT_EQ(value_text("kill"), "Killed PID " + std::to_string(sleeper.pid()));
    EXPECT_EQ(sleeper.wait_exit(10s), 128 + SIGKILL);
    EXPECT_EQ(value_text("kill_none"), "Killed all 0 processes");
    EXPECT_EQ(error("kill_zero"),
              "Killed 0/1 (1 failed): idle (PID 0): Process had already ended: no process 0 in the latest sample");
    EXPECT_EQ(error("open_http"), "only https URLs are allowed");
    EXPECT_TRUE(is_null("open_url")) << error("open_url");
    EXPECT_TRUE(is_null("open_manual")) << error("open_manual");
    EXPECT_EQ(member(member(r, "list_empty"), "value").as_array().size(), 0u);
    EXPECT_EQ(error("add_unpicked"), "not chosen in the plugin file picker: " + plugin);
    EXPECT_EQ(value_text("picked"), plugin);
    EXPECT_EQ(text_of(member(member(r, "add"), "value"), "name"), "E2E") << error("add");
    EXPECT_TRUE(is_null("disable"));
    const Value& listed = member(member(r, "list"), "value");
    ASSERT_EQ(listed.kind(), Value::Kind::Array);
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_FALSE(member(listed.as_array()[0], "enabled").as_bool());
    EXPECT_TRUE(is_null("remove"));
    EXPECT_EQ(error("remove_again"), "no managed plugin named 'E2E'");
    const Value& update = member(member(r, "update"), "value");
    EXPECT_EQ(text_of(update, "latest"), "1.6.0") << error("update");
    EXPECT_TRUE(member(update, "is_newer").kind() == Value::Kind::Bool && member(update, "is_newer").as_bool());
    EXPECT_EQ(text_of(update, "notes"), "Faster.");
    EXPECT_TRUE(is_null("toggle_hide") && is_null("toggle_show") && is_null("show"));
    EXPECT_EQ(text_of(r, "hidden_state"), "hidden");
    EXPECT_EQ(text_of(r, "shown_state"), "visible");

    // quit_app ends the program normally.
    EXPECT_EQ(gui->wait_exit(30s), 0);
    const std::string opened = read_text(home / "opened.txt");
    EXPECT_NE(opened.find("https://example.org/velto\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("manual.html"), std::string::npos) << opened;
}

TEST_F(Desktop, RestoresTheSavedSizeButNeverAHiddenWindow)
{
    home.write(
        ".config/app.velto.desktop/.window-state.json",
        R"({"main":{"x":40,"y":30,"width":1000,"height":700,"maximized":false,"visible":false,"decorated":true,"fullscreen":false}})");
    launch();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "the window stayed hidden";
    const ToolRun info = x_tool(display(), "xwininfo", {"-id", std::to_string(window)});
    EXPECT_NE(info.out.find("Width: 1000"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 700"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Absolute upper-left X:  40"), std::string::npos) << info.out;
}

TEST_F(Desktop, ShowsTheSamplingIntervalInForceWithAClockThatTicksEverySecond)
{
    home.write(".config/velto/velto.toml", "[general]\nrefresh_ms = 3000\n");
    const std::string script = R"JS(
let snapshots = 0;
window.veltoBridge.listen('velto://snapshot', () => { snapshots += 1; });
T.onFirstSnapshot(async () => {
  const text = (sel) => document.querySelector(sel).textContent;
  await T.until(() => text('#rate') !== '—', 20000);
  // Between two samples three seconds apart the clock still shows each second.
  const first = snapshots;
  await T.until(() => snapshots > first, 60000);
  const seconds = new Set();
  await T.until(() => {
    seconds.add(text('#clock .clk-s'));
    return snapshots > first + 1;
  }, 60000);
  T.report('interval.json', { rate: text('#rate'), window: text('.win-label'), seconds: seconds.size });
});
)JS";
    const Value report = launch_for_report(script, "interval.json");
    ASSERT_EQ(report.kind(), Value::Kind::Object) << "no window or no report";
    EXPECT_EQ(text_of(report, "rate"), "3000ms");
    EXPECT_EQ(text_of(report, "window"), "3m \u00b7 3000ms");
    EXPECT_GE(number_of(report, "seconds"), 3);
}

// Another program that keeps settings.toml locked holds up no window: the
// page's calls are answered while a save waits for the lock, and the save
// gives up on it, saying so. Once the lock is let go the next save writes.
TEST_F(Desktop, ASettingsLockHeldElsewhereLeavesTheWindowAnswering)
{
    const auto lock = home / ".config/velto/settings.toml.lock";
    Spawned holder({"flock", lock.string(), "sleep", "600"}, {}, home / "flock.log");
    ASSERT_TRUE(wait_until(
        [&] {
            return run_program("/bin/sh", {"-c", "flock -n \"$0\" true", lock.string()}).exit_code == 1;
        },
        30s))
        << "the lock was not taken";
    const std::string script = R"JS(
T.ready().then(async () => {
  const s = (await T.call('get_settings')).value;
  s.sort_column = 'pid';
  const order = [];
  const saving = T.call('save_settings', { settings: s }).then((r) => { order.push('save'); return r; });
  await T.call('get_app_version');
  order.push('version');
  const saved = await saving;
  T.report('held.json', { order, saved: saved.ok, error: String(saved.error || '') });
  // The test lets the lock go now; each save until then gives up on it.
  let again;
  for (;;) {
    again = await T.call('save_settings', { settings: s });
    if (again.ok) break;
  }
  T.report('released.json', { saved: again.ok });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value held = wait_for_report("held.json");
    ASSERT_EQ(held.kind(), Value::Kind::Object) << "no answer while the lock was held";
    const Value* order = held.find("order");
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->as_array().size(), 2u);
    EXPECT_EQ(order->as_array()[0].as_string(), "version") << "a call waited for the save";
    ASSERT_NE(held.find("saved"), nullptr);
    EXPECT_FALSE(held.find("saved")->as_bool());
    EXPECT_NE(text_of(held, "error").find("settings.toml.lock: held by another program"), std::string::npos)
        << text_of(held, "error");

    holder.kill_group();
    EXPECT_EQ(wait_for_report("released.json", 120s).kind(), Value::Kind::Object);
    EXPECT_NE(read_text(home / ".config/velto/settings.toml").find("sort_column = \"pid\""), std::string::npos);
    EXPECT_TRUE(gui->running());
}

TEST_F(Desktop, PluginDockCountsAndListsThePluginsThatRun)
{
    const std::string plugin = (home / "plug").string();
    std::filesystem::copy_file(std::string(VELTO_TEST_BIN_DIR) + "/velto-fake-plugin", plugin);
    home.write(".config/velto/velto.toml", "[[plugins]]\nname = \"dock\"\ncommand = \"" + plugin +
                                               "\"\nargs = [\"answer\", \"--name\", \"Dock probe\"]\n");
    const std::string script = R"JS(
(async () => {
  const text = (sel) => document.querySelector(sel).textContent;
  await T.until(() => text('.dock-count') === '1 active', 30000);
  T.report('dock.json', { count: text('.dock-count'), rows: Array.from(document.querySelectorAll('.dock-plugin'), (r) => r.textContent) });
})();
)JS";
    const Value report = launch_for_report(script, "dock.json");
    ASSERT_EQ(report.kind(), Value::Kind::Object) << "no window or no report";
    EXPECT_EQ(text_of(report, "count"), "1 active");
    const Value& rows = member(report, "rows");
    ASSERT_EQ(rows.kind(), Value::Kind::Array);
    ASSERT_EQ(rows.as_array().size(), 1u);
    EXPECT_EQ(rows.as_array()[0].as_string(), "Dock proberunning");
}

// The mean brightness (0 black to 1 white) of a part of the screen.
double brightness(const std::string& display, const std::filesystem::path& dir, int x, int y, int w, int h)
{
    const auto file = dir / "part.ppm";
    x_tool(display, "import",
           {"-window", "root", "-crop", fmt_geometry(x, y, w, h), "+repage", "-depth", "8", "ppm:" + file.string()});
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || max != 255) return -1;
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    double sum = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        sum += 0.2126 * static_cast<unsigned char>(pixels[i]) + 0.7152 * static_cast<unsigned char>(pixels[i + 1]) +
               0.0722 * static_cast<unsigned char>(pixels[i + 2]);
    return sum / (255.0 * width * height);
}

TEST_F(Desktop, TrayDisplayListAndItsPopupAreDrawnInThePageColours)
{
    const std::string script = R"JS(
T.ready().then(async () => {
  openSettingsOverlay();
  // Laid out and painted.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const r = document.getElementById('tray-mode-select').getBoundingClientRect();
  T.report('select.json', { left: r.left, top: r.top, width: r.width, height: r.height });
});
)JS";
    launch(script);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    const Value select = wait_for_report("select.json");
    ASSERT_EQ(select.kind(), Value::Kind::Object) << "no report";
    const int left = static_cast<int>(number_of(select, "left")), top = static_cast<int>(number_of(select, "top"));
    const int width = static_cast<int>(number_of(select, "width")),
              height = static_cast<int>(number_of(select, "height"));
    ASSERT_GT(width, 20);
    // The window has no frame here: page and screen share their origin.
    const double closed = brightness(display(), home.path(), left + 3, top + 3, width - 6, height - 6);
    EXPECT_GE(closed, 0);
    EXPECT_LT(closed, 0.35) << "the closed list is drawn light";
    auto popup_area = [&] { return brightness(display(), home.path(), left + 4, top + height + 6, width - 8, 30); };
    const double before = popup_area();
    click(left + width / 2, top + height / 2);
    // The open list is a window of its own, drawn over what was there.
    EXPECT_TRUE(wait_until(
        [&] {
            const ToolRun shown =
                x_tool(display(), "xdotool", {"search", "--onlyvisible", "--maxdepth", "1", "--name", "."});
            std::istringstream ids(shown.out);
            for (std::string id; ids >> id;)
                if (id != std::to_string(window)) return true;
            return false;
        },
        20s))
        << "the list did not open";
    double popup = before;
    wait_until([&] { return (popup = popup_area()) != before; }, 10s);
    screenshot("desktop-tray-display-list.png");
    keys({"Escape"});
    EXPECT_GE(popup, 0);
    EXPECT_LT(popup, 0.35) << "the open list is drawn light";
}

TEST_F(Desktop, LinksLeaveOnlyThroughTheSystemHandlerAndTheWindowStays)
{
    const std::string script = R"JS(
function link(id, href, blank, top) {
  const a = document.createElement('a');
  a.id = id;
  a.href = href;
  a.textContent = id;
  if (blank) a.target = '_blank';
  Object.assign(a.style, { position: 'fixed', left: '700px', top: top + 'px', zIndex: 100000, padding: '10px', background: '#fff' });
  document.body.appendChild(a);
}
window.veltoBridge.listen('velto://snapshot', () => {}).then(async () => {
  link('allowed', 'https://example.org/clicked', true, 300);
  link('refused', 'file:///etc/passwd', true, 360);
  link('away', 'https://example.org/away', false, 420);
  link('last', 'https://example.org/last', true, 480);
  window.open('https://example.org/scripted');  // no click: never opened
  location.href = 'https://example.org/navigated';  // away from the page: refused
  const rect = (id) => document.getElementById(id).getBoundingClientRect();
  T.report('links.json', { allowed: rect('allowed').top + 5, refused: rect('refused').top + 5, away: rect('away').top + 5,
                           last: rect('last').top + 5 });
  // A frame of the page's own origin gets no bridge and its calls are refused.
  const frame = document.createElement('iframe');
  frame.src = 'velto://localhost/index.html';
  document.body.appendChild(frame);
  await new Promise((r) => frame.addEventListener('load', r));
  const answer = await frame.contentWindow.webkit.messageHandlers.velto
    .postMessage(JSON.stringify({ token: 'guessed', command: 'get_app_version', args: {} }))
    .catch((e) => String(e));
  T.report('frame.json', { bridge: typeof frame.contentWindow.veltoBridge, answer, here: location.href });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value links = wait_for_report("links.json");
    ASSERT_EQ(links.kind(), Value::Kind::Object);
    // The frame's report first: its download is a navigation of the page, and
    // a click on a link while it starts can cancel it.
    const Value frame = wait_for_report("frame.json");
    ASSERT_EQ(frame.kind(), Value::Kind::Object);
    EXPECT_EQ(text_of(frame, "bridge"), "undefined");
    EXPECT_NE(text_of(frame, "answer").find("command refused"), std::string::npos) << text_of(frame, "answer");
    EXPECT_EQ(text_of(frame, "here"), "velto://localhost/index.html");
    // Clicked last, a link the rule allows: once the handler has it, it has had
    // whatever the others would have opened.
    for (const char* id : {"allowed", "refused", "away", "last"}) click(710, static_cast<int>(number_of(links, id)));
    std::string opened;
    EXPECT_TRUE(wait_until(
        [&] {
            return (opened = read_text(home / "opened.txt")).find("https://example.org/last\n") != std::string::npos;
        },
        30s))
        << opened;
    // Each one handed to the system's handler on its own, in any order.
    std::vector<std::string> lines;
    std::istringstream each(opened);
    for (std::string line; std::getline(each, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"https://example.org/clicked", "https://example.org/last"}));
    EXPECT_TRUE(gui->running());
}

// Every answer of the bridge crosses to the page as a value of the script
// context its call came in. The settings box asks for the settings and the
// plugin list each time it opens; large answers (whole snapshots) close
// together stress the same road. The program must outlive all of it.
TEST_F(Desktop, OutlivesTheSettingsBoxOpenedFortyTimesAndLargeAnswersCloseTogether)
{
    const std::string script = R"JS(
const overlay = () => document.getElementById('help-overlay');
let opens = 0;
new MutationObserver(() => {
  if (overlay().classList.contains('visible')) opens += 1;
}).observe(overlay(), { attributes: true, attributeFilter: ['class'] });
T.reportPress();
T.ready().then(async () => {
  // Two whole snapshots asked for at once, three times a second.
  let answered = 0;
  for (let i = 0; i < 30; i++) {
    const pair = await Promise.all([T.call('get_snapshot'), T.call('get_snapshot')]);
    answered += pair.filter((a) => a.ok && a.value.processes.length > 0).length;
    await T.sleep(330);
  }
  T.report('snapshots.json', { answered });
  await T.until(() => opens > 0, 120000);
  T.report('opened.json', { opens });
  // Done once the box has opened forty times and closed again.
  await T.until(() => opens >= 40 && !overlay().classList.contains('visible'), 180000);
  const version = await T.call('get_app_version');
  const snapshot = await T.call('get_snapshot');
  T.report('alive.json', { opens, version: version.value, snapshot: snapshot.ok });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    const Value snapshots = wait_for_report("snapshots.json", 90s);
    ASSERT_EQ(snapshots.kind(), Value::Kind::Object) << "the program died among the snapshot answers";
    EXPECT_EQ(number_of(snapshots, "answered"), 60);

    click(300, 400); // into the chart, so the page has the keyboard
    ASSERT_EQ(wait_for_report("pressed.json").kind(), Value::Kind::Object) << "the click did not reach the page";
    keys({"question"});
    ASSERT_EQ(wait_for_report("opened.json").kind(), Value::Kind::Object) << "the settings box did not open";
    for (int i = 0; i < 40 && gui->running(); ++i) {
        if (i > 0) x_tool(display(), "xdotool", {"key", "question"});
        x_tool(display(), "xdotool", {"key", "Escape"});
    }
    // As long as the page waits for the fortieth box: on a loaded machine the
    // page works through the eighty keys well after they were sent.
    const Value alive = wait_for_report("alive.json", 180s);
    ASSERT_EQ(alive.kind(), Value::Kind::Object) << "no answer after the settings box; running: " << gui->running();
    EXPECT_GE(number_of(alive, "opens"), 40);
    EXPECT_EQ(text_of(alive, "version"), "1.5.1");
    EXPECT_TRUE(member(alive, "snapshot").as_bool());
    EXPECT_TRUE(gui->running());
}

// A window manager places every window that is mapped anew: a hidden window
// that comes back must come back where the user left it.
TEST_F(Desktop, AHiddenWindowComesBackWhereItWasLeft)
{
    std::optional<Spawned> wm;
    ASSERT_TRUE(start_window_manager(wm));
    // Where the window is, as the page sees it, once the user has moved it
    // and it has stayed put for a while.
    const std::string script = R"JS(
const where = () => ({ x: window.screenX, y: window.screenY });
const same = (a, b) => a.x === b.x && a.y === b.y;
window.veltoBridge.listen('velto://snapshot', () => {}).then(async () => {
  // The test moves it to (300, 200).
  let left = where();
  let since = Date.now();
  await T.until(() => {
    const now = where();
    if (!same(now, left)) { left = now; since = Date.now(); }
    return left.x > 250 && Date.now() - since > 2000;
  }, 60000);
  await T.call('toggle_window_visibility');
  await T.until(() => document.visibilityState === 'hidden', 20000);
  await T.call('toggle_window_visibility');
  await T.until(() => document.visibilityState === 'visible' && same(where(), left), 20000);
  T.report('toggled.json', { left, back: where(), shown: document.visibilityState });
  await T.call('toggle_window_visibility');
  await T.until(() => document.visibilityState === 'hidden', 20000);
  T.report('hidden.json', {});
  await T.until(() => document.visibilityState === 'visible', 60000);
  await T.until(() => same(where(), left), 20000);
  T.report('launched.json', { left, back: where() });
});
)JS";
    launch(script);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_until([&] { return managed_by_window_manager(window); }, 30s))
        << "the window manager did not take the window";
    x_tool(display(), "xdotool", {"windowmove", std::to_string(window), "300", "200"});

    const Value toggled = wait_for_report("toggled.json");
    ASSERT_EQ(toggled.kind(), Value::Kind::Object);
    EXPECT_EQ(text_of(toggled, "shown"), "visible");
    EXPECT_GT(number_of(member(toggled, "left"), "x"), 250) << "the window did not move";
    EXPECT_EQ(number_of(member(toggled, "back"), "x"), number_of(member(toggled, "left"), "x"));
    EXPECT_EQ(number_of(member(toggled, "back"), "y"), number_of(member(toggled, "left"), "y"));

    ASSERT_EQ(wait_for_report("hidden.json").kind(), Value::Kind::Object);
    ASSERT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 10s));
    Spawned second({program_path()}, environment(), home / "second.log");
    EXPECT_EQ(second.wait_exit(60s), 0);
    const Value launched = wait_for_report("launched.json");
    ASSERT_EQ(launched.kind(), Value::Kind::Object) << "a second launch did not show the window";
    EXPECT_EQ(number_of(member(launched, "back"), "x"), number_of(member(launched, "left"), "x"));
    EXPECT_EQ(number_of(member(launched, "back"), "y"), number_of(member(launched, "left"), "y"));
}

// A hidden window's page gets no snapshot; shown again it gets one event
// with the latest snapshot and the points it missed, which its charts take
// in without a gap. Hidden by closing to the tray and by minimizing. A
// process started once the page is hidden marks the snapshots taken since;
// the tray's picture, redrawn for each snapshot, counts them.
TEST_F(Desktop, AHiddenWindowsPageGetsNoSnapshotsAndCatchesUpWhenShown)
{
    // Named with this test program's pid, so a run beside this one (the
    // sanitized build's) does not mark our snapshots with its own marker.
    const std::string marker_name = "vmark" + std::to_string(getpid());
    const auto marker = home / marker_name;
    std::filesystem::copy_file("/bin/sleep", marker);
    // Each snapshot event: how many missed points it brought (-1: a plain
    // one), whether it lists the marker, the CPU history's length after it.
    const std::string script = "const MARKER = '" + marker_name + "';\n" + R"JS(
const seen = [];
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') T.report('hidden.json', {});
});
window.veltoBridge.listen('velto://snapshot', (e) => {
  const p = e.payload || {};
  const entry = { missed: Array.isArray(p.missed) ? p.missed.length : -1,
                  marked: (p.processes || []).some((q) => q.name === MARKER) };
  seen.push(entry);
  // Once every listener has had the event, the page's own included.
  Promise.resolve().then(() => { entry.raw = S.cpu.raw.length; });
}).then(async () => {
  await T.until(() => seen.length >= 3, 60000);
  T.report('ready.json', {});
  // Shown again: the catch-up, then a plain snapshot after it.
  await T.until(() => {
    const at = seen.findIndex((s) => s.missed >= 0);
    return at >= 0 && seen.slice(at + 1).some((s) => s.missed < 0);
  }, 120000);
  T.report('shown.json', { seen });
});
)JS";
    enum class Hide { CloseToTray, Minimize };
    for (const Hide how : {Hide::CloseToTray, Hide::Minimize}) {
        SCOPED_TRACE(how == Hide::CloseToTray ? "closed to the tray" : "minimized");
        std::error_code ec;
        std::filesystem::remove_all(downloads(), ec);
        const auto pictures = home / (how == Hide::CloseToTray ? "tray-closed" : "tray-minimized");
        extra_env["VELTO_TRAY_ICON_DIR"] = pictures.string();
        std::optional<TrayHostThread> tray;
        std::optional<Spawned> wm;
        if (how == Hide::CloseToTray) {
            home.write(".config/velto/settings.toml",
                       "telemetry_prompted = true\nenable_tray = true\nclose_to_tray = true\n");
            tray.emplace();
        } else {
            ASSERT_TRUE(start_window_manager(wm));
        }
        launch(script);
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u);
        ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object);
        if (how == Hide::CloseToTray) {
            ASSERT_TRUE(wait_until([&] { return tray->host().item().has_value(); }, 60s)) << "no item registered";
            ASSERT_TRUE(send_close_request(display(), window));
        } else {
            ASSERT_TRUE(wait_until([&] { return managed_by_window_manager(window); }, 30s))
                << "the window manager did not take the window";
            x_tool(display(), "xdotool", {"windowminimize", std::to_string(window)});
        }
        ASSERT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 10s));
        ASSERT_EQ(wait_for_report("hidden.json").kind(), Value::Kind::Object) << "the page never counted as hidden";

        // Five pictures since the marker started: five snapshots list it.
        std::set<std::string> before_marker;
        for (const auto& entry : std::filesystem::directory_iterator(pictures, ec))
            before_marker.insert(entry.path().filename().string());
        Spawned marked({marker.string(), "600"}, {}, home / "marker.log");
        std::set<std::string> since_marker;
        EXPECT_TRUE(wait_until(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(pictures, ec)) {
                    const std::string name = entry.path().filename().string();
                    if (name.ends_with(".png") && !before_marker.contains(name)) since_marker.insert(name);
                }
                return since_marker.size() >= 5;
            },
            120s))
            << "the tray's picture was redrawn " << since_marker.size() << " times";
        Spawned second({program_path()}, environment(), home / "second.log");
        EXPECT_EQ(second.wait_exit(60s), 0) << "the second launch's log:\n" << read_text(home / "second.log");

        const Value report = wait_for_report("shown.json", 120s);
        ASSERT_EQ(report.kind(), Value::Kind::Object) << "the page did not report";
        const auto& seen = member(report, "seen").as_array();
        int catch_ups = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const double missed = number_of(seen[i], "missed");
            const bool marked_event =
                member(seen[i], "marked").kind() == Value::Kind::Bool && member(seen[i], "marked").as_bool();
            if (missed < 0) {
                // Taken while the page was hidden, yet sent to it.
                EXPECT_FALSE(marked_event && catch_ups == 0)
                    << "a snapshot reached the hidden page (event " << i << ")";
                continue;
            }
            ++catch_ups;
            EXPECT_TRUE(marked_event) << "the catch-up is not the latest snapshot";
            EXPECT_GE(missed, 3) << "too few missed points";
            ASSERT_GT(i, 0u);
            // The charts hold what they held, the missed points and the latest.
            EXPECT_EQ(number_of(seen[i], "raw"), std::min(60.0, number_of(seen[i - 1], "raw") + missed + 1));
        }
        EXPECT_EQ(catch_ups, 1);
        EXPECT_EQ(number_of(seen.back(), "missed"), -1) << "no plain snapshot after the catch-up";
        gui->kill_group();
        gui->wait_exit(20s);
    }
}

// Starting in the tray hides the window only where a tray host shows the
// icon that can bring it back.
TEST_F(Desktop, StartsInTheTrayOnlyWhereATrayHostShowsTheIcon)
{
    home.write(".config/velto/settings.toml", "telemetry_prompted = true\nenable_tray = true\nstart_in_tray = true\n");
    {
        SCOPED_TRACE("no tray host");
        launch();
        EXPECT_NE(wait_for_window(), 0u) << "nothing on screen";
        gui->kill_group();
        gui->wait_exit(20s);
    }
    {
        SCOPED_TRACE("a tray host");
        TrayHostThread tray;
        launch("T.ready().then(() => T.report('ready.json', {}));");
        std::optional<ItemAddress> item;
        ASSERT_TRUE(wait_until([&] { return (item = tray.host().item()).has_value(); }, 60s)) << "no item registered";
        const ToolRun found = x_tool(display(), "xdotool", {"search", "--name", "^" + kTitle + "$"});
        ASSERT_EQ(found.exit_code, 0) << "no window at all";
        const unsigned long window = std::stoul(found.out);
        // Started all the way, its page showing a snapshot, and still hidden.
        ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not start";
        EXPECT_EQ(map_state(window), "IsUnMapped");
        tray.host().middle_click(*item);
        EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsViewable"; }, 20s))
            << "the icon did not bring it back";
    }
}

// The tray's pictures live in a folder of their own under the runtime
// folder: no way out leaves it behind, and folders that killed programs
// left are swept at the next start.
TEST_F(Desktop, TrayPictureFoldersAreRemovedOnEveryWayOut)
{
    const auto runtime = home / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    extra_env["XDG_RUNTIME_DIR"] = runtime.string();
    auto tray_folders = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtime, ec))
            if (entry.path().filename().string().starts_with("velto-tray-"))
                names.push_back(entry.path().filename().string());
        return names;
    };
    // Left by a program that was killed and no longer runs.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = "velto-tray-" + std::to_string(gone) + "-Ab12Cd";
    home.write("run/" + stale + "/velto-cpu-" + std::to_string(gone) + "-4.png", "png");

    for (const int signal : {SIGTERM, SIGHUP, SIGTRAP, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        launch();
        ASSERT_NE(wait_for_window(), 0u);
        std::vector<std::string> folders;
        ASSERT_TRUE(wait_until([&] { return (folders = tray_folders()).size() == 1; }, 30s)) << folders.size();
        EXPECT_EQ(folders[0].rfind("velto-tray-" + std::to_string(gui->pid()) + "-", 0), 0u) << folders[0];
        const auto folder = runtime / folders[0];
        ASSERT_TRUE(wait_until(
            [&] {
                std::error_code ec;
                return std::filesystem::directory_iterator(folder, ec) != std::filesystem::directory_iterator();
            },
            30s))
            << "no picture in " << folder;
        ::kill(gui->pid(), signal);
        EXPECT_EQ(gui->wait_exit(30s), 128 + signal);
        EXPECT_EQ(tray_folders(), std::vector<std::string>{}) << "left behind";
    }
}

// The page's questions are the program's own dialogs, titled like it.
TEST_F(Desktop, ThePagesQuestionsAreTheProgramsOwnDialogs)
{
    const std::string script = R"JS(
T.ready().then(() => {
  T.report('first.json', { answer: window.confirm('Uninstall probe?') });
  T.report('second.json', { answer: window.confirm('Uninstall probe?') });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);
    struct Case {
        const char* key;
        const char* report;
        bool answer;
    };
    const Case cases[] = {{"Return", "first.json", true}, {"Escape", "second.json", false}};
    // Each question is a new dialog: answered, the first one goes before the
    // second one comes (the page waits in the first).
    std::string answered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::string dialog;
        ASSERT_TRUE(wait_until(
            [&] {
                const ToolRun found = x_tool(display(), "xdotool", {"search", "--onlyvisible", "--name", "^Velto$"});
                dialog = found.out.substr(0, found.out.find('\n'));
                return found.exit_code == 0 && !dialog.empty() && dialog != answered;
            },
            60s))
            << "no dialog titled Velto";
        x_tool(display(), "xdotool", {"windowfocus", "--sync", dialog});
        x_tool(display(), "xdotool", {"key", c.key});
        answered = dialog;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const Value report = wait_for_report(c.report);
        ASSERT_EQ(report.kind(), Value::Kind::Object);
        EXPECT_EQ(member(report, "answer").as_bool(), c.answer);
    }
}

// The manual's chapters open by their anchor; where no program opens the
// manual the page says so, naming the file.
TEST_F(Desktop, TheManualOpensAtItsChapterOrTheNoticeSaysWhyNot)
{
    // Every notice shown; the first one reported at once, all of them once
    // the test hides the window.
    const std::string script = R"JS(
const toast = document.getElementById('toast');
const notices = [];
new MutationObserver(() => {
  if (!toast.classList.contains('show') || notices.includes(toast.textContent)) return;
  notices.push(toast.textContent);
  if (notices.length === 1) T.report('notice.json', { text: toast.textContent });
}).observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
T.ready().then(async () => {
  document.getElementById('open-plugins-docs').click();
  document.getElementById('open-manual-btn').click();
  await T.hiddenByTest();
  T.report('notices.json', { notices });
});
)JS";
    struct Case {
        const char* what;
        bool opener;
        std::string opened;
        std::string notice;
    };
    const Case cases[] = {
        {"an opener", true, "/share/velto/manual.html#plugins\n", ""},
        {"no opener", false, "", "Manual not opened: no program opened "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home / "opened.txt");
        std::filesystem::remove_all(downloads());
        if (!c.opener) {
            std::filesystem::remove(home / ".config/mimeapps.list");
            std::filesystem::remove_all(home / ".local/share/applications");
            extra_env["XDG_DATA_DIRS"] = (home / "no-data").string();
        }
        launch(script);
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u);
        if (c.opener) {
            // The chapter, then the manual from its start: both handed over.
            std::string opened;
            EXPECT_TRUE(wait_until(
                [&] {
                    opened = read_text(home / "opened.txt");
                    return opened.find(c.opened) != std::string::npos &&
                           opened.find("/share/velto/manual.html\n") != std::string::npos;
                },
                60s))
                << opened;
            hide_for_page(window);
            const Value notices = wait_for_report("notices.json");
            ASSERT_EQ(notices.kind(), Value::Kind::Object);
            EXPECT_EQ(member(notices, "notices").kind(), Value::Kind::Array);
            if (member(notices, "notices").kind() == Value::Kind::Array) {
                EXPECT_EQ(member(notices, "notices").as_array().size(), 0u) << "a notice although the manual opened";
            }
        } else {
            const Value notice = wait_for_report("notice.json");
            ASSERT_EQ(notice.kind(), Value::Kind::Object) << "no notice";
            EXPECT_TRUE(text_of(notice, "text").starts_with(c.notice)) << text_of(notice, "text");
            EXPECT_NE(text_of(notice, "text").find("/share/velto/manual.html"), std::string::npos)
                << text_of(notice, "text");
        }
        gui->kill_group();
        gui->wait_exit(20s);
    }
}

// --version and --help print and end, as the terminal program's do: no
// display, no window, nothing started.
TEST_F(Desktop, VersionAndHelpPrintAndEndWithoutAWindow)
{
    ProgramOptions options;
    options.env = {{"DISPLAY", std::nullopt}, {"HOME", home.path().string()}};
    const ProgramRun version = run_program(program_path(), {"--version"}, options);
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "velto-gui 1.5.1\n");
    const ProgramRun help = run_program(program_path(), {"--help"}, options);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: velto-gui [OPTIONS]"), std::string::npos) << help.out;
    EXPECT_FALSE(std::filesystem::exists(home / ".config/velto/settings.toml.lock"));
}

// Every process under `root`, with the name the system gives it.
std::vector<std::pair<pid_t, std::string>> descendants_of(pid_t root)
{
    std::map<pid_t, pid_t> parent_of;
    std::map<pid_t, std::string> name_of;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 4)); // past ") S "
        pid_t parent = 0;
        rest >> parent;
        const pid_t pid = std::stoi(name);
        parent_of[pid] = parent;
        name_of[pid] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<std::pair<pid_t, std::string>> found;
    std::vector<pid_t> waiting{root};
    while (!waiting.empty()) {
        const pid_t at = waiting.back();
        waiting.pop_back();
        for (const auto& [pid, parent] : parent_of)
            if (parent == at) {
                found.emplace_back(pid, name_of[pid]);
                waiting.push_back(pid);
            }
    }
    return found;
}

// The web view's processes are Velto's own: the snapshot names them for the
// page, and a kill of one is refused. When the one that draws the page ends
// anyway (a crash, the memory killer), the window loads the page again and
// says so, once.
TEST_F(Desktop, ItsWebProcessIsItsOwnAndItsEndReloadsThePage)
{
    const std::string script = R"JS(
const origin = performance.timeOrigin;
const toasts = [];
const toast = document.getElementById('toast');
new MutationObserver(() => {
  if (toast.classList.contains('show') && toasts[toasts.length - 1] !== toast.textContent) toasts.push(toast.textContent);
}).observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
T.ready().then(async () => {
  const snap = (await T.call('get_snapshot')).value;
  // Only this program's own: the sample lists every web view on the machine.
  const own = new Set(snap.own_pids || []);
  const web = snap.processes.filter((p) => p.name.startsWith('WebKit') && own.has(p.pid));
  const kills = [];
  for (const p of web) {
    const process = { pid: p.pid, name: p.name, start_time: p.start_time };
    kills.push({ pid: p.pid, name: p.name, answer: await T.call('kill_process', { process }) });
  }
  T.report('page-' + origin + '.json', { origin, own_pids: snap.own_pids || null, kills });
  await T.until(() => toasts.some((t) => t.includes('loaded again')), 120000);
  T.report('reloaded.json', { origin, toasts, again: (await T.call('get_start_notices')).value });
});
)JS";
    launch(script);
    ASSERT_NE(wait_for_window(), 0u);

    // The first page's report, whichever its name.
    Value page;
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(downloads(), ec)) {
                const Value reports = read_json_file(entry.path());
                if (reports.kind() != Value::Kind::Object) continue;
                for (const auto& [name, report] : reports.as_object())
                    if (name.starts_with("page-")) page = report;
            }
            return page.kind() == Value::Kind::Object;
        },
        90s))
        << "the page did not report";

    std::vector<std::pair<pid_t, std::string>> web;
    for (const auto& [pid, name] : descendants_of(gui->pid()))
        if (name.starts_with("WebKitWebProces")) web.emplace_back(pid, name);
    ASSERT_FALSE(web.empty()) << "no web process under velto-gui";

    const Value& own = member(page, "own_pids");
    ASSERT_EQ(own.kind(), Value::Kind::Array) << "the snapshot names no own pids";
    std::set<std::int64_t> own_pids;
    for (const Value& pid : own.as_array()) own_pids.insert(pid.as_integer());
    EXPECT_TRUE(own_pids.contains(gui->pid()));
    for (const auto& [pid, name] : web) EXPECT_TRUE(own_pids.contains(pid)) << name << " " << pid;

    const Value& kills = member(page, "kills");
    ASSERT_EQ(kills.kind(), Value::Kind::Array);
    EXPECT_FALSE(kills.as_array().empty()) << "the snapshot lists no web process";
    for (const Value& kill : kills.as_array()) {
        const Value& answer = member(kill, "answer");
        EXPECT_EQ(text_of(answer, "error"), "Velto does not end itself or a process it runs under or needs")
            << text_of(kill, "name");
    }
    for (const auto& [pid, name] : web) EXPECT_TRUE(process_running(pid)) << name;

    // Ended from outside, as the memory killer would.
    for (const auto& [pid, name] : web) ::kill(pid, SIGKILL);
    const Value reloaded = wait_for_report("reloaded.json", 120s);
    ASSERT_EQ(reloaded.kind(), Value::Kind::Object) << "the page was not loaded again";
    EXPECT_NE(number_of(reloaded, "origin"), number_of(page, "origin"));
    const Value& toasts = member(reloaded, "toasts");
    ASSERT_EQ(toasts.kind(), Value::Kind::Array);
    int told = 0;
    for (const Value& t : toasts.as_array())
        if (t.kind() == Value::Kind::String && t.as_string().find("loaded again") != std::string::npos) ++told;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(member(reloaded, "again").kind(), Value::Kind::Array);
    EXPECT_TRUE(member(reloaded, "again").as_array().empty()) << "the notice would be told again";
    EXPECT_TRUE(gui->running());
}

// Closed to the tray, then the tray host goes away: with no icon left to
// bring it back, the window shows itself.
TEST_F(Desktop, AHiddenWindowComesBackWhenTheTrayHostGoesAway)
{
    std::optional<TrayHostThread> tray(std::in_place);
    launch("T.ready().then(() => T.report('ready.json', {}));");
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_until([&] { return tray->host().item().has_value(); }, 60s)) << "no item registered";
    ASSERT_EQ(wait_for_report("ready.json").kind(), Value::Kind::Object) << "the page did not start";
    ASSERT_TRUE(send_close_request(display(), window));
    ASSERT_TRUE(wait_until([&] { return map_state(window) == "IsUnMapped"; }, 20s)) << "closing did not hide";

    tray.reset();
    EXPECT_TRUE(wait_until([&] { return map_state(window) == "IsViewable"; }, 60s))
        << "the window stayed hidden with no tray icon";
    EXPECT_TRUE(gui->running());
}

} // namespace
} // namespace velto::test
