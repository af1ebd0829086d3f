// The page's side of velto-gui.exe, played by the web view's stand-in: the
// page the program serves, the calls the page makes over the message channel
// and their answers, the events it is sent, and where its links go.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "WebView2.h"
#include "core/json_read.hpp"
#include "core/path_text.hpp"
#include "desktop_session.hpp"
#include "shell_run.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "win32/system_shell.hpp"
#include "window/download_target.hpp"

namespace velto::test::windesk {
namespace {

// The record of the stand-in's n-th answer: "<status>\t<reason>\t<headers>",
// the headers joined by "\r\n" (written as \r\n).
std::string response_record(const std::vector<std::string>& log, int number)
{
    const std::string prefix = "response\t" + std::to_string(number) + "\t";
    for (const auto& line : log)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

std::string header(const std::string& record, const std::string& name)
{
    const std::string key = name + ": ";
    auto at = record.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return record.substr(at, record.find("\\r\\n", at) - at);
}

std::vector<std::string> nonces_of(const std::string& policy)
{
    static const std::regex nonce(" 'nonce-([0-9]+)'");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(policy.begin(), policy.end(), nonce); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

std::string replaced(std::string text, const std::string& from, const std::vector<std::string>& to)
{
    std::size_t at = 0;
    for (const auto& value : to) {
        at = text.find(from, at);
        if (at == std::string::npos) break;
        text.replace(at, from.size(), value);
        at += value.size();
    }
    return text;
}

// What the program posted to the page.
std::vector<std::string> posts(const std::vector<std::string>& log)
{
    std::vector<std::string> found;
    for (const auto& line : log)
        if (line.rfind("post\t", 0) == 0) found.push_back(line.substr(5));
    return found;
}

// The answer envelope of call `id` (a JSON text), or nothing.
std::optional<Value> answer_of(const std::vector<std::string>& log, int id)
{
    for (const auto& text : posts(log)) {
        auto message = parse_json(text);
        if (!message || message->kind() != Value::Kind::Object) continue;
        const Value* number = message->find("id");
        const Value* answer = message->find("answer");
        if (number == nullptr || answer == nullptr || number->kind() != Value::Kind::Integer ||
            number->as_integer() != id || answer->kind() != Value::Kind::String)
            continue;
        auto envelope = parse_json(answer->as_string());
        if (envelope) return std::move(*envelope);
    }
    return std::nullopt;
}

// The stand-in's records of one kind, whole lines.
std::vector<std::string> records_of(const std::vector<std::string>& log, const std::string& kind)
{
    std::vector<std::string> found;
    for (const auto& line : log)
        if (line.rfind(kind + "\t", 0) == 0) found.push_back(line);
    return found;
}

// The stand-in's work that a message loop inside one of the program's
// handlers found: a box or dialog opened where the web view forbids it.
std::vector<std::string> reentered(const std::vector<std::string>& log) { return records_of(log, "reentered"); }

// Where in the log a line is, from 0; the log's size when it is not there.
std::size_t position_of(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

// Once the box `box` has closed: whether the program shows no other box. A
// box waiting after it opens as the first closes, before the program's
// thread answers anything sent to it.
bool no_box_after(const ShellRun& run, HWND box)
{
    if (!wait_until([&] { return !::IsWindow(box); })) return false;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(run.window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
    return windows_of(run.program->pid(), L"#32770").empty();
}

// The top-level windows of class `name` the program shows.
HWND shown_window(DWORD pid, const wchar_t* name)
{
    const auto found = windows_of(pid, name);
    return found.empty() ? nullptr : found.front();
}

std::string describe(const Value& envelope)
{
    const Value* ok = envelope.find("ok");
    if (ok != nullptr && ok->kind() == Value::Kind::Bool && ok->as_bool()) return "ok";
    const Value* error = envelope.find("error");
    return error != nullptr && error->kind() == Value::Kind::String ? "error: " + error->as_string() : "?";
}

// How the box that gives the page up says to get the window back: a new
// launch alone would only show the running copy's window.
const std::string kWindowBack = "To get the window back, quit Velto (Quit Velto in its tray icon's menu; with no tray "
                                "icon, close Velto's window), then start it again.";

struct PageRun : ShellRun {
    explicit PageRun(const std::string& script) { std::ofstream(folder.path() / "standin-script.txt") << script; }
    std::vector<std::string> log() const { return standin_log(folder.path()); }
    bool wait_logged(const std::string& line)
    {
        return wait_until([&] { return logged(log(), line); });
    }
};

TEST(Page, IsServedByTheProgramUnderItsPolicyWithNoncesFreshForEveryLoad)
{
    PageRun run("reload\nwait-document 2\n");
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_TRUE(logged(log, "scheme\tvelto secure=1 authority=1 origins=velto://localhost"));
    EXPECT_TRUE(logged(log, "navigate\tvelto://localhost/index.html"));

    const std::string page = read_text(from_build(VELTO_PAGE));
    auto policy = parse_json(read_text(from_build(VELTO_PAGE_POLICY)));
    ASSERT_TRUE(policy && policy->find("content_security_policy")) << "no policy in the build";
    const std::string built_policy = policy->find("content_security_policy")->as_string();
    std::vector<std::string> seen;
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        const std::string record = response_record(log, load);
        ASSERT_EQ(record.rfind("200\tOK\t", 0), 0u) << record;
        EXPECT_EQ(header(record, "Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(header(record, "Cache-Control"), "no-store");
        const std::string sent_policy = header(record, "Content-Security-Policy");
        const auto nonces = nonces_of(sent_policy);
        ASSERT_EQ(nonces.size(), 2u) << sent_policy;
        // The build's policy (with its scripts' hashes) and the nonces alone.
        EXPECT_EQ(std::regex_replace(sent_policy, std::regex(" 'nonce-[0-9]+'"), ""), built_policy);
        // The page is the build's, its placeholders filled with the same nonces.
        EXPECT_EQ(read_text(run.folder.path() / ("standin-response-" + std::to_string(load) + ".txt")),
                  replaced(page, "VELTO_STYLE_NONCE", nonces));
        seen.insert(seen.end(), nonces.begin(), nonces.end());
    }
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << "a nonce came twice";

    // The bridge goes into the top frame before the page's scripts.
    bool bridge = false;
    for (const auto& line : log)
        bridge = bridge || (line.rfind("script\tif (window.top === window) {", 0) == 0 &&
                            line.find(R"("handlerName":"velto")") != std::string::npos);
    EXPECT_TRUE(bridge);
    run.quit();
}

TEST(Page, EveryCommandIsAnsweredThroughTheMessageChannelByItsNumber)
{
    // Each command once, with arguments that do nothing lasting; quit_app last.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"get_app_version", "{}"},
        {"get_settings", "{}"},
        {"get_telemetry_prompted", "{}"},
        {"get_start_notices", "{}"},
        {"get_snapshot", "{}"},
        {"get_platform_info", "{}"},
        {"get_gpu_info", "{}"},
        {"plugins_list", "{}"},
        {"kill_process", R"({"process":{"pid":4294967295,"name":"velto-no-such-process","start_time":"0"}})"},
        {"kill_processes", R"({"processes":[]})"},
        {"save_settings", R"({"settings":{}})"},
        {"set_telemetry_choice", R"({"enabled":false})"},
        {"track_event", R"({"event":{}})"},
        {"plugins_add", R"({"path":"C:\\velto-no-such-plugin.exe","args":[]})"},
        {"plugins_remove", R"({"name":"velto-no-such-plugin"})"},
        {"plugins_set_enabled", R"({"name":"velto-no-such-plugin","enabled":false})"},
        {"open_url", R"({"url":"https://example.com/velto-answered"})"},
        {"open_url", R"({"url":"file:///C:/windows/win.ini"})"},
        {"open_manual", "{}"},
        {"check_for_update", "{}"},
        {"toggle_window_visibility", "{}"},
        {"show_window", "{}"},
        {"plugins_pick_file", "{}"},
        {"get_App_version", "{}"},
    };
    std::string script;
    int id = 0;
    for (const auto& [command, args] : calls)
        script += "post {\"id\":" + std::to_string(++id) + R"(,"token":"$TOKEN","command":")" + command +
                  R"(","args":)" + args + "}\n";
    // Refused: a wrong token (answered), a message without a number and one
    // from another origin (neither can be answered).
    script += R"(post {"id":90,"token":"forged","command":"get_app_version","args":{}})"
              "\n"
              R"(post {"token":"$TOKEN","command":"quit_app","args":{}})"
              "\n"
              R"(post-from https://elsewhere.example/ {"id":91,"token":"$TOKEN","command":"quit_app","args":{}})"
              "\n";
    for (int i = 1; i <= id; ++i) script += "wait {\"id\":" + std::to_string(i) + ",\"answer\"\n";
    script += "wait {\"id\":90,\"answer\"\n";
    script += R"(post {"id":99,"token":"$TOKEN","command":"quit_app","args":{}})"
              "\n";

    const ScopedEnv releases("VELTO_RELEASES_API", "http://127.0.0.1:9");
    PageRun run(script);
    ASSERT_TRUE(run.start()) << "no window";
    // The picker is the system's open dialog; cancelled, it answers null.
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        const auto found = windows_of(run.program->pid(), L"#32770");
        dialog = found.empty() ? nullptr : found.front();
        return dialog != nullptr;
    })) << ::testing::PrintToString(run.log());
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);

    EXPECT_EQ(run.program->wait_exit(), 0u) << ::testing::PrintToString(run.log());
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";
    const auto log = run.log();
    std::vector<std::string> answers;
    for (int i = 1; i <= id; ++i) {
        const auto envelope = answer_of(log, i);
        answers.push_back(calls[static_cast<std::size_t>(i - 1)].first + " " +
                          (envelope ? describe(*envelope) : std::string("no answer")));
    }
    const auto text = ::testing::PrintToString(answers);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.find("no answer"), std::string::npos) << text;
        EXPECT_EQ(answer.find("command refused"), std::string::npos) << text;
    }
    struct Expected {
        int id;
        std::string answer;
    };
    for (const Expected& e :
         {Expected{1, "get_app_version ok"}, Expected{5, "get_snapshot ok"}, Expected{10, "kill_processes ok"},
          Expected{17, "open_url ok"}, Expected{23, "plugins_pick_file ok"},
          Expected{24, "get_App_version error: Command get_App_version not found"}})
        EXPECT_EQ(answers[static_cast<std::size_t>(e.id - 1)], e.answer) << text;
    EXPECT_EQ(answers[17].rfind("open_url error: ", 0), 0u) << text;
    // The manual is looked for beside the program.
    EXPECT_NE(answers[18].find((run.folder.path() / "manual.html").string()), std::string::npos) << text;
    const auto picked = answer_of(log, 23);
    ASSERT_TRUE(picked && picked->find("value"));
    EXPECT_TRUE(picked->find("value")->is_null());
    const auto forged = answer_of(log, 90);
    ASSERT_TRUE(forged);
    EXPECT_EQ(describe(*forged), "error: command refused: the call did not come from the page");
    EXPECT_FALSE(answer_of(log, 91));
    // Answers made on other threads reached the view on the window's.
    for (const auto& line : log) EXPECT_NE(line.rfind("off-thread\t", 0), 0u) << line;
    EXPECT_TRUE(wait_until(
        [] { return read_text(browser_log()).find("https://example.com/velto-answered") != std::string::npos; }));
    EXPECT_EQ(read_text(browser_log()).find("win.ini"), std::string::npos);
}

TEST(Page, AnEndedPageProcessLoadsThePageAgainAndTheUserIsToldOnce)
{
    // The page's process ends; the page loaded again then asks twice for
    // what to tell (what the ended page asked is not answered to the new one).
    const std::string ask = R"(,"token":"$TOKEN","command":"get_start_notices","args":{}})";
    PageRun run("process-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) +
                "\nwait-document 2\npost {\"id\":1" + ask + "\nwait {\"id\":1,\"answer\"\npost {\"id\":2" + ask +
                "\nwait {\"id\":2,\"answer\"\n");
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto loads = [&] {
        const auto log = run.log();
        return std::count(log.begin(), log.end(), "document\tvelto://localhost/index.html");
    };
    EXPECT_TRUE(wait_until([&] { return loads() == 2; })) << loads() << " loads of the page";

    // The answers as posted: the notices are texts within them.
    const auto answer_text = [log = run.log()](int id) {
        for (const auto& text : posts(log))
            if (text.rfind("{\"id\":" + std::to_string(id) + ",\"answer\"", 0) == 0) return text;
        return std::string();
    };
    const std::string notice = "The window's page stopped (the page's process ended) and was loaded again.";
    EXPECT_NE(answer_text(1).find(notice), std::string::npos) << answer_text(1);
    const std::string second = answer_text(2);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.find("loaded again"), std::string::npos) << second;
    run.quit();
}

TEST(Page, AnEndedBrowserProcessBringsTheViewBackAndThePageSaysWhatHappened)
{
    const std::string ask = R"(,"token":"$TOKEN","command":"get_start_notices","args":{}})";
    PageRun run("process-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) +
                "\npost {\"id\":1" + ask + "\nwait {\"id\":1,\"answer\"\n");
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("environment\t", 0) == 0; }),
              2);
    std::string answer;
    for (const auto& text : posts(log))
        if (text.rfind("{\"id\":1,\"answer\"", 0) == 0) answer = text;
    EXPECT_NE(answer.find("The window's page stopped (the web view's browser process ended) and was loaded again."),
              std::string::npos)
        << ::testing::PrintToString(log);
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));
    run.quit();
}

TEST(Page, APageProcessThatKeepsEndingIsNoLongerLoadedAndTheUserIsToldWhileOtherProcessesJustGoOn)
{
    const std::string render = std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    PageRun run("process-failed " + render + "\nprocess-failed " + render + "\nprocess-failed " + render +
                "\nprocess-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED) +
                "\nprocess-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED) +
                "\nprocess-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED) + "\n");
    ASSERT_TRUE(run.start()) << "no window";
    const auto box = wait_for_message_box(run.program->pid());
    ASSERT_TRUE(box) << ::testing::PrintToString(run.log());
    EXPECT_EQ(box->title, "Velto");
    EXPECT_NE(box->text.find("too often to be loaded again"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find(kWindowBack), std::string::npos) << box->text;
    press_button(box->window, IDOK);
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    // The first load and two again.
    const auto loads = [&] {
        const auto log = run.log();
        return std::count(log.begin(), log.end(), "document\tvelto://localhost/index.html");
    };
    EXPECT_TRUE(wait_until([&] { return loads() == 3; })) << loads() << " loads of the page";
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));
    EXPECT_TRUE(no_box_after(run, box->window)) << "another box";
    EXPECT_EQ(reentered(run.log()), std::vector<std::string>{}) << "the box opened inside the view's handler";
    run.quit();
}

TEST(Page, PermissionsAreRefusedAndAlertAndConfirmAreTheProgramsOwnBoxes)
{
    const auto hook = make_temp_folder("velto-hook") / "hook.js";
    std::ofstream(hook) << "console.log('velto test hook');";
    const ScopedEnv test_script("VELTO_GUI_TEST_SCRIPT", hook.string());
    PageRun run("permission " + std::to_string(COREWEBVIEW2_PERMISSION_KIND_CAMERA) + "\npermission " +
                std::to_string(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) +
                "\ndialog confirm Uninstall probe? This deletes the binary.\n"
                "dialog alert Saved.\n"
                "dialog confirm Again?\n");
    ASSERT_TRUE(run.start()) << "no window";
    struct Answer {
        const char* text;
        int button;
    };
    for (const Answer& answer : {Answer{"Uninstall probe? This deletes the binary.", IDOK}, Answer{"Saved.", IDOK},
                                 Answer{"Again?", IDCANCEL}}) {
        SCOPED_TRACE(answer.text);
        const auto box = wait_for_message_box(run.program->pid());
        ASSERT_TRUE(box) << ::testing::PrintToString(run.log());
        EXPECT_EQ(box->title, "Velto");
        EXPECT_EQ(box->text, answer.text);
        EXPECT_EQ(has_button(box->window, IDCANCEL), std::string(answer.text) != "Saved.");
        press_button(box->window, answer.button);
        ASSERT_TRUE(wait_until([&] { return !::IsWindow(box->window); }));
    }
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    for (const char* line :
         {"permission\t2 deny", "permission\t6 deny", "dialog\tconfirm accepted=1", "dialog\talert accepted=1",
          "dialog\tconfirm accepted=0", "setting\tAreDefaultScriptDialogsEnabled 0"})
        EXPECT_TRUE(logged(log, line)) << line << "\n" << ::testing::PrintToString(log);
    // Each box opened from the window's own loop while the page waited for
    // its answer, never inside the view's handler.
    EXPECT_EQ(std::count(log.begin(), log.end(), "dialog\tconfirm deferred"), 2) << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "dialog\talert deferred")) << ::testing::PrintToString(log);
    EXPECT_EQ(reentered(log), std::vector<std::string>{});
    // The tests' script comes after the page's own.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("script\t", 0) == 0 && line.find("DOMContentLoaded") != std::string::npos &&
               line.find("console.log('velto test hook');") != std::string::npos;
    })) << ::testing::PrintToString(log);
    run.quit();
    std::filesystem::remove_all(hook.parent_path());
}

TEST(Page, TheFontIsServedFromBesideTheProgram)
{
    PageRun run("request velto://localhost/fonts/jetbrains-mono/JetBrainsMono-Regular.ttf\n"
                "request velto://localhost/fonts/jetbrains-mono/..%5Cvelto-gui.exe\n");
    // Beside the program, told from any other copy by its text.
    EXPECT_GT(std::filesystem::file_size(run.folder.path() / "JetBrainsMono-Bold.ttf"), 10000u);
    const std::string font = "the font beside the program";
    std::ofstream(run.folder.path() / "JetBrainsMono-Regular.ttf", std::ios::binary) << font;
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_EQ(response_record(log, 2).rfind("200\tOK\tContent-Type: font/ttf", 0), 0u) << response_record(log, 2);
    const std::string served = read_text(run.folder.path() / "standin-response-2.txt");
    EXPECT_TRUE(served == font) << "another file was served, of " << served.size() << " bytes";
    EXPECT_EQ(response_record(log, 3).rfind("404\t", 0), 0u) << response_record(log, 3);
    run.quit();
}

// A choice the page sends right before the user's session ends is in
// settings.toml once the program has ended: the session's end writes the
// save that was still waiting for the saves to stop.
TEST(Page, AChoiceSentRightBeforeTheSessionEndsIsSaved)
{
    PageRun run(R"(post {"id":1,"token":"$TOKEN","command":"save_settings","args":{"settings":{"chart_tab":"mem"}}})"
                "\n");
    ASSERT_TRUE(run.start()) << "no window";
    // Posted to the window's thread, ahead of the session's end.
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    DWORD_PTR answer = 0;
    ASSERT_NE(
        ::SendMessageTimeoutW(run.window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000, &answer),
        0);
    EXPECT_NE(answer, 0u) << "the session's end was refused";
    ::PostMessageW(run.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(run.program->wait_exit(), 0u);
    const std::string saved = read_text(run.user.root / "roaming" / "velto" / "settings.toml");
    EXPECT_NE(saved.find("chart_tab = \"mem\"\n"), std::string::npos) << saved;
}

TEST(Page, SnapshotsAndTheTrayMenusSettingsReachThePageAsEvents)
{
    PageRun run("");
    ASSERT_TRUE(run.start()) << "no window";
    const auto posted = [&](const std::string& start) {
        return wait_until([&] {
            for (const auto& text : posts(run.log()))
                if (text.rfind(start, 0) == 0) return true;
            return false;
        });
    };
    EXPECT_TRUE(posted(R"({"event":"velto://snapshot","payload":"{)")) << ::testing::PrintToString(run.log());
    HWND area = nullptr;
    ASSERT_TRUE(wait_until([&] { return (area = tray_area()) != nullptr; })) << "no icon";
    // Show window, Hide window, Settings.
    ASSERT_TRUE(run.choose_from_menu(area, {VK_DOWN, VK_DOWN, VK_DOWN}));
    EXPECT_TRUE(posted(R"({"event":"velto://open-settings","payload":"null"})")) << ::testing::PrintToString(run.log());
    run.quit();
}

TEST(Page, OnlyAClickedAllowedLinkLeavesForTheSystemsHandlerAndNothingElseLoads)
{
    PageRun run("new-window script https://example.com/velto-scripted\n"
                "new-window user file:///C:/windows/win.ini\n"
                "new-window user https://example.com/velto-clicked\n"
                "navigate user https://example.com/velto-navigated\n"
                "navigate script file:///C:/windows/system.ini\n"
                "download C:\\elsewhere\\velto-snapshot-e2e.txt\n");
    // The snapshot text goes to the Downloads known folder, under a name no
    // file there has.
    const auto saved = gui::download_target(gui::win32::downloads_folder(), "velto-snapshot-e2e.txt");
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    for (const char* url :
         {"https://example.com/velto-scripted", "file:///C:/windows/win.ini", "https://example.com/velto-clicked"})
        EXPECT_TRUE(logged(log, std::string("new-window\t") + url + "\thandled=1 new-window=0")) << url;
    EXPECT_TRUE(logged(log, "navigation-refused\thttps://example.com/velto-navigated"));
    EXPECT_TRUE(logged(log, "navigation-refused\tfile:///C:/windows/system.ini"));
    EXPECT_TRUE(logged(log, "download\t" + saved.string() + "\thandled=1")) << ::testing::PrintToString(log);
    EXPECT_TRUE(wait_until(
        [] { return read_text(browser_log()).find("https://example.com/velto-clicked") != std::string::npos; }));
    const std::string opened = read_text(browser_log());
    EXPECT_EQ(opened.find("velto-scripted"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("win.ini"), std::string::npos) << opened;
    run.quit();
}

TEST(Page, ABrowserProcessThatEndsAtEveryStartIsMadeAgainTwiceAndThenTheUserIsToldOnce)
{
    // Each view made again plays on from here: each ends at once.
    std::string script;
    for (int i = 0; i < 6; ++i)
        script += "process-failed " + std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) + "\n";
    PageRun run(script);
    ASSERT_TRUE(run.start()) << "no window";
    const auto environments = [&] {
        const auto log = run.log();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.rfind("environment\t", 0) == 0; });
    };
    const auto box = wait_for_message_box(run.program->pid());
    ASSERT_TRUE(box) << environments() << " environments, no box";
    EXPECT_EQ(box->title, "Velto");
    EXPECT_NE(box->text.find("(the web view's browser process ended), too often to be loaded again"), std::string::npos)
        << box->text;
    EXPECT_NE(box->text.find(kWindowBack), std::string::npos) << box->text;
    // The first and two made again; none after the box.
    EXPECT_EQ(environments(), 3);
    press_button(box->window, IDOK);
    EXPECT_TRUE(no_box_after(run, box->window)) << "another box";
    EXPECT_EQ(environments(), 3);
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));
    EXPECT_EQ(reentered(run.log()), std::vector<std::string>{});
    // What the box says works: quit from the tray icon, start again, and
    // the window has its page back.
    run.quit();
    const auto loads = [&] {
        const auto log = run.log();
        return std::count(log.begin(), log.end(), "document\tvelto://localhost/index.html");
    };
    const auto loaded_before = loads();
    std::ofstream(run.folder.path() / "standin-script.txt", std::ios::trunc) << "";
    ASSERT_TRUE(run.start()) << "no window";
    EXPECT_TRUE(wait_until([&] { return loads() == loaded_before + 1; })) << ::testing::PrintToString(run.log());
    EXPECT_EQ(environments(), 4);
    run.quit();
}

// A page that asks for a file (call 1), then calls `command` (call 2) and
// waits for its answer.
std::string pick_then(const std::string& command)
{
    return R"(post {"id":1,"token":"$TOKEN","command":"plugins_pick_file","args":{}})"
           "\n"
           R"(post {"id":2,"token":"$TOKEN","command":")" +
           command + R"(","args":{}})" + "\n" + R"(wait {"id":2,"answer")" + "\n";
}

// The program's open dialog once it shows, or none.
HWND open_dialog(const PageRun& run)
{
    HWND dialog = nullptr;
    wait_until([&] { return (dialog = shown_window(run.program->pid(), L"#32770")) != nullptr; });
    return dialog;
}

TEST(Page, TheOpenDialogHoldsUpNoCallMadeAfterItAndItsAnswerComesInTurn)
{
    PageRun run(pick_then("get_app_version"));
    ASSERT_TRUE(run.start()) << "no window";
    HWND dialog = open_dialog(run);
    ASSERT_NE(dialog, nullptr) << ::testing::PrintToString(run.log());
    // Answered while the dialog is still open.
    EXPECT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    EXPECT_TRUE(::IsWindow(dialog));
    EXPECT_FALSE(answer_of(run.log(), 1));
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_until([&] { return answer_of(run.log(), 1).has_value(); })) << ::testing::PrintToString(run.log());
    const auto picked = answer_of(run.log(), 1);
    ASSERT_TRUE(picked->find("value"));
    EXPECT_TRUE(picked->find("value")->is_null());
    EXPECT_EQ(reentered(run.log()), std::vector<std::string>{});
    run.quit();
}

TEST(Page, ASecondPickWhileTheWindowsOwnOpenDialogIsOpenIsRefusedAndTheFirstAnswersWithTheChosenFile)
{
    PageRun run(pick_then("plugins_pick_file"));
    const auto plugin = run.folder.path() / "velto-picked-probe.exe";
    std::ofstream(plugin) << "a plugin";
    ASSERT_TRUE(run.start()) << "no window";
    HWND dialog = open_dialog(run);
    ASSERT_NE(dialog, nullptr) << ::testing::PrintToString(run.log());
    // Modal to the window, which takes no input meanwhile.
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), run.window);
    EXPECT_FALSE(::IsWindowEnabled(run.window));
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto refused = answer_of(run.log(), 2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(describe(*refused), "error: A file picker is already open");
    EXPECT_FALSE(answer_of(run.log(), 1)) << "the first was answered before its dialog closed";
    EXPECT_EQ(windows_of(run.program->pid(), L"#32770").size(), 1u) << "a second dialog";

    // The user types the file's path and presses Open.
    HWND name = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    for (HWND child = ::GetWindow(dialog, GW_CHILD); name == nullptr && child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        name = ::FindWindowExW(child, nullptr, L"Edit", nullptr);
    ASSERT_NE(name, nullptr) << "no file name field";
    const std::wstring typed = plugin.wstring();
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    press_button(dialog, IDOK);
    ASSERT_TRUE(wait_until([&] { return answer_of(run.log(), 1).has_value(); })) << ::testing::PrintToString(run.log());
    const auto picked = answer_of(run.log(), 1);
    const Value* path = picked->find("value");
    ASSERT_TRUE(path != nullptr && path->kind() == Value::Kind::String) << describe(*picked);
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(utf8_to_utf16(path->as_string())), plugin, ignored))
        << path->as_string();
    EXPECT_TRUE(::IsWindowEnabled(run.window));
    EXPECT_EQ(reentered(run.log()), std::vector<std::string>{});
    run.quit();
}

TEST(Page, LinksAndOpenUrlGoToTheShellFromTheWindowsLoopWithoutItsBoxesAndThePageIsAnsweredAfter)
{
    const std::string command = "https://example.com/velto-command";
    const std::string link = "https://example.com/velto-link";
    PageRun run(R"(post {"id":1,"token":"$TOKEN","command":"open_url","args":{"url":")" + command + "\"}}\n" +
                "new-window user " + link + "\n" + R"(wait {"id":1,"answer")" + "\n");
    ASSERT_TRUE(run.start()) << "no window";
    const auto shell_call = [](const std::string& url) { return "shell-call\tShellExecuteExW no-ui no-async\t" + url; };
    ASSERT_TRUE(run.wait_logged(shell_call(link))) << ::testing::PrintToString(run.log());
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_TRUE(logged(log, shell_call(command))) << ::testing::PrintToString(log);
    EXPECT_EQ(records_of(log, "shell-call-in-handler"), std::vector<std::string>{});
    // The page hears that the address was handed over once it was.
    const auto answered = answer_of(log, 1);
    ASSERT_TRUE(answered);
    EXPECT_EQ(describe(*answered), "ok");
    std::size_t answer_at = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind("post\t{\"id\":1,\"answer\"", 0) == 0) answer_at = std::min(answer_at, i);
    EXPECT_LT(position_of(log, shell_call(command)), answer_at) << ::testing::PrintToString(log);
    for (const std::string& url : {command, link})
        EXPECT_TRUE(wait_until([&] { return read_text(browser_log()).find(url) != std::string::npos; })) << url;
    run.quit();
}

TEST(Page, AnAnswerThatComesAfterAReloadGoesToNoPageAndTheNewPagesCallOfTheSameNumberGetsItsOwn)
{
    // The first page's call waits for the open dialog; the page loaded again
    // numbers its calls from 1 again and gets its answer first.
    PageRun run(R"(post {"id":1,"token":"$TOKEN","command":"plugins_pick_file","args":{}})"
                "\nreload\nwait-document 2\n"
                R"(post {"id":1,"token":"$TOKEN","command":"get_app_version","args":{}})"
                "\n"
                R"(wait {"id":1,"answer")"
                "\n");
    ASSERT_TRUE(run.start()) << "no window";
    HWND dialog = open_dialog(run);
    ASSERT_NE(dialog, nullptr) << ::testing::PrintToString(run.log());
    ASSERT_TRUE(run.wait_logged("script-done")) << ::testing::PrintToString(run.log());
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindow(dialog); }));
    // Whatever the program sends after the dialog closed it has sent by the
    // time it quits.
    run.quit();
    std::vector<std::string> answers;
    for (const auto& text : posts(run.log()))
        if (text.rfind("{\"id\":1,\"answer\"", 0) == 0) answers.push_back(text);
    ASSERT_EQ(answers.size(), 1u) << ::testing::PrintToString(answers);
    const auto version = answer_of(run.log(), 1);
    ASSERT_TRUE(version && version->find("value"));
    EXPECT_FALSE(version->find("value")->is_null()) << answers.front();
}

} // namespace
} // namespace velto::test::windesk
