// The program's calls into the web view, run against the tests' stand-in
// (webview_standin/), which records them and plays a scripted page.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "core/log.hpp"
#include "desktop_session.hpp"
#include "win32/web_host.hpp"

namespace velto::test::windesk {
namespace {

using gui::win32::WebAnswer;
using gui::win32::WebHost;
using gui::win32::WebHostEvents;
using gui::win32::WebHostOptions;
using gui::win32::WebViewLoader;
using gui::win32::WebViewUnavailable;

constexpr const char* kOrigin = "https://velto.localhost";
constexpr const char* kScript = R"(bridge({"token":"c0ffee","handlerName":"velto"});)";

// The program's side: answers every request with a numbered page under a
// policy, and every page message with a reply that names it.
class RecordingProgram : public WebHostEvents {
public:
    WebAnswer serve(std::string_view method, std::string_view path) override
    {
        requests.push_back(std::string(method) + " " + std::string(path));
        WebAnswer answer;
        answer.headers = {{"Content-Type", "text/html; charset=utf-8"},
                          {"Content-Security-Policy",
                           "default-src 'self'; style-src 'nonce-" + std::to_string(requests.size()) + "'"}};
        answer.body = "<p>page " + std::to_string(requests.size()) + "</p>";
        return answer;
    }
    void page_message(std::string_view text) override
    {
        messages.emplace_back(text);
        if (host != nullptr) host->post_json(R"({"reply":)" + std::to_string(messages.size()) + "}");
    }
    // Only the origin's own addresses: whatever else loads is the host's doing.
    bool may_navigate(std::string_view url) override
    {
        navigations.emplace_back(url);
        return url.starts_with(origin + "/");
    }
    void new_window_requested(std::string_view url, bool user_initiated) override
    {
        new_windows.push_back(std::string(url) + (user_initiated ? " user" : " script"));
    }
    void web_view_failed(const WebViewUnavailable& why) override { failures.push_back(why); }
    std::filesystem::path download_target(const std::string& suggested_name) override
    {
        return suggested_name == "keep.txt" ? std::filesystem::path() : download_folder / suggested_name;
    }

    WebHost* host = nullptr;
    std::string origin = kOrigin;
    std::filesystem::path download_folder;
    std::vector<std::string> requests;
    std::vector<std::string> messages;
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    std::vector<WebViewUnavailable> failures;
};

// A plain top-level window for the view, destroyed at the end.
struct ParentWindow {
    ParentWindow()
    {
        window = ::CreateWindowExW(0, L"STATIC", L"web host test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~ParentWindow() { ::DestroyWindow(window); }
    HWND window = nullptr;
};

struct HostRun {
    explicit HostRun(const std::string& script, const std::string& origin = kOrigin) : folder(Loader::standin)
    {
        std::ofstream(folder.path() / "standin-script.txt") << script;
        auto loaded = WebViewLoader::load(folder.path());
        if (auto* ready = std::get_if<std::unique_ptr<WebViewLoader>>(&loaded)) loader = std::move(*ready);
        WebHostOptions options;
        options.user_data_folder = folder.path() / "profile";
        options.origin = origin;
        program.origin = origin;
        options.start_path = "/index.html";
        options.document_script = kScript;
        if (loader) host = std::make_unique<WebHost>(*loader, parent.window, options, program);
        program.host = host.get();
    }
    std::vector<std::string> log() const { return standin_log(folder.path()); }
    bool run_until_logged(const std::string& line)
    {
        host->start();
        return pump_until([&] { return logged(log(), line); });
    }

    ProgramFolder folder;
    ParentWindow parent;
    RecordingProgram program;
    std::unique_ptr<WebViewLoader> loader;
    std::unique_ptr<WebHost> host;
};

TEST(WebHost, ShowsTheOwnOriginsPageWithTheProgramsAnswerAndTheViewLockedDown)
{
    HostRun run("");
    ASSERT_TRUE(run.loader && run.host);
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();

    EXPECT_TRUE(logged(log, "environment\t" + (run.folder.path() / "profile").string()))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "controller\twindow"));
    for (const char* off : {"AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreBrowserAcceleratorKeysEnabled",
                            "IsZoomControlEnabled", "AreHostObjectsAllowed", "IsStatusBarEnabled"})
        EXPECT_TRUE(logged(log, std::string("setting\t") + off + " 0")) << off;
    for (const char* on : {"IsScriptEnabled", "IsWebMessageEnabled"})
        EXPECT_TRUE(logged(log, std::string("setting\t") + on + " 1")) << on;
    EXPECT_TRUE(logged(log, std::string("script\t") + kScript));
    // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL is 0.
    EXPECT_TRUE(logged(log, "filter\thttps://velto.localhost/* 0"));
    EXPECT_TRUE(logged(log, "navigate\thttps://velto.localhost/index.html"));

    ASSERT_EQ(run.program.requests, std::vector<std::string>{"GET /index.html"});
    EXPECT_TRUE(logged(log, "response\t1\t200\tOK\tContent-Type: text/html; charset=utf-8\\r\\n"
                            "Content-Security-Policy: default-src 'self'; style-src 'nonce-1'"))
        << ::testing::PrintToString(log);
    EXPECT_EQ(read_text(run.folder.path() / "standin-response-1.txt"), "<p>page 1</p>");
    RECT client{};
    ::GetClientRect(run.parent.window, &client);
    EXPECT_TRUE(logged(log, "bounds\t0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom)));
    EXPECT_TRUE(logged(log, "visible\t1"));
    // The page's own dark background until it paints.
    EXPECT_TRUE(logged(log, "background\t255 6 8 16"));
    // Every handler the program relies on was taken.
    for (const char* handler : {"WebResourceRequested", "WebMessageReceived", "NavigationStarting", "ContentLoading",
                                "PermissionRequested", "ScriptDialogOpening", "NewWindowRequested"})
        EXPECT_TRUE(logged(log, std::string("handler\t") + handler)) << handler;

    run.host.reset();
    EXPECT_TRUE(logged(run.log(), "closed"));
}

TEST(WebHost, AnOriginOfTheProgramsOwnSchemeIsRegisteredAsSecureWithAHost)
{
    for (const std::string origin : {"velto://localhost", "https://velto.localhost"}) {
        SCOPED_TRACE(origin);
        HostRun run("", origin);
        ASSERT_TRUE(run.loader && run.host);
        ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
        const auto log = run.log();
        std::vector<std::string> schemes;
        std::string target;
        for (const auto& line : log) {
            if (line.rfind("scheme\t", 0) == 0) schemes.push_back(line);
            if (line.rfind("target-version\t", 0) == 0) target = line.substr(15);
        }
        // The version the pinned SDK was made for: four numbers.
        EXPECT_EQ(std::count(target.begin(), target.end(), '.'), 3) << target;
        if (origin.rfind("velto:", 0) == 0)
            EXPECT_EQ(schemes,
                      std::vector<std::string>{"scheme\tvelto secure=1 authority=1 origins=velto://localhost"});
        else
            EXPECT_TRUE(schemes.empty()) << ::testing::PrintToString(schemes);
        EXPECT_TRUE(logged(log, "filter\t" + origin + "/* 0"));
        EXPECT_TRUE(logged(log, "document\t" + origin + "/index.html"));
        EXPECT_EQ(run.program.requests, std::vector<std::string>{"GET /index.html"});
    }
}

TEST(WebHost, HearsOnlyItsOwnPageAndAnswersThroughTheMessageChannel)
{
    HostRun run("post {\"token\":\"$TOKEN\",\"id\":1}\n"
                "wait {\"reply\":1}\n"
                "post-from https://elsewhere.example/ {\"token\":\"$TOKEN\",\"id\":2}\n"
                "post-from https://velto.localhost.elsewhere.example/ {\"token\":\"$TOKEN\",\"id\":3}\n"
                "post {\"token\":\"$TOKEN\",\"id\":4}\n"
                "wait {\"reply\":2}\n");
    ASSERT_TRUE(run.loader && run.host);
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    // The token is the one of the script the host put into the page.
    EXPECT_EQ(run.program.messages,
              (std::vector<std::string>{R"({"token":"c0ffee","id":1})", R"({"token":"c0ffee","id":4})"}));
    EXPECT_TRUE(logged(run.log(), "post\t{\"reply\":2}"));
}

TEST(WebHost, AnAnswerReachesOnlyTheDocumentThatAskedNeverTheOneLoadedAfterIt)
{
    // Both documents number their calls from 1; the first's answer comes
    // once the page has been loaded again.
    struct LateAnswers : RecordingProgram {
        void page_message(std::string_view text) override
        {
            messages.emplace_back(text);
            documents.push_back(host->document());
            if (documents.size() < 2) return;
            host->post_json_to(documents[0], R"({"id":1,"answer":"for the first"})");
            host->post_json_to(documents[1], R"({"id":1,"answer":"for the second"})");
        }
        std::vector<std::uint64_t> documents;
    };
    HostRun run("post {\"id\":1}\n"
                "reload\n"
                "wait-document 2\n"
                "post {\"id\":1}\n"
                "wait for the second\n");
    ASSERT_TRUE(run.loader && run.host);
    LateAnswers program;
    run.host = std::make_unique<WebHost>(*run.loader, run.parent.window,
                                         WebHostOptions{run.folder.path() / "profile", kOrigin, "/index.html", kScript},
                                         program);
    program.host = run.host.get();
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    ASSERT_EQ(program.documents.size(), 2u);
    EXPECT_NE(program.documents[0], program.documents[1]);
    EXPECT_TRUE(logged(run.log(), "post\t"
                                  R"({"id":1,"answer":"for the second"})"));
    EXPECT_FALSE(logged(run.log(), "post\t"
                                   R"({"id":1,"answer":"for the first"})"))
        << ::testing::PrintToString(run.log());
}

TEST(WebHost, NothingButTheOwnOriginLoadsAndNewWindowsGoToTheProgram)
{
    HostRun run("new-window user https://example.com/docs\n"
                "new-window script mailto:someone\n"
                "navigate user https://example.com/page\n"
                "navigate user https://velto.localhost.example.com/\n"
                "navigate script file:///C:/windows/win.ini\n"
                "navigate user https://velto.localhost/index.html?again\n"
                "wait-document 2\n"
                "reload\n"
                "wait-document 3\n");
    ASSERT_TRUE(run.loader && run.host);
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_TRUE(logged(log, "new-window\thttps://example.com/docs\thandled=1 new-window=0"));
    EXPECT_TRUE(logged(log, "new-window\tmailto:someone\thandled=1 new-window=0"));
    EXPECT_EQ(run.program.new_windows,
              (std::vector<std::string>{"https://example.com/docs user", "mailto:someone script"}));
    EXPECT_TRUE(logged(log, "navigation-refused\thttps://example.com/page"));
    EXPECT_TRUE(logged(log, "navigation-refused\thttps://velto.localhost.example.com/"));
    EXPECT_TRUE(logged(log, "navigation-refused\tfile:///C:/windows/win.ini"));
    // Every load is the program's to allow, its own page included.
    for (const char* asked :
         {"https://velto.localhost/index.html", "https://example.com/page", "https://velto.localhost.example.com/",
          "file:///C:/windows/win.ini", "https://velto.localhost/index.html?again"})
        EXPECT_NE(std::find(run.program.navigations.begin(), run.program.navigations.end(), asked),
                  run.program.navigations.end())
            << asked;
    EXPECT_EQ(run.program.requests,
              (std::vector<std::string>{"GET /index.html", "GET /index.html?again", "GET /index.html?again"}));
}

TEST(WebHost, ADownloadIsSavedWhereTheProgramSaysWithoutTheViewsOwnBox)
{
    HostRun run("download C:\\users\\someone\\Downloads\\velto-snapshot-1.txt\n"
                "download C:\\users\\someone\\Downloads\\keep.txt\n");
    ASSERT_TRUE(run.loader && run.host);
    run.program.download_folder = run.folder.path() / "saved";
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    const auto log = run.log();
    EXPECT_TRUE(
        logged(log, "download\t" + (run.folder.path() / "saved" / "velto-snapshot-1.txt").string() + "\thandled=1"))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(logged(log, "download\tC:\\users\\someone\\Downloads\\keep.txt\thandled=0"))
        << ::testing::PrintToString(log);
}

TEST(WebHost, AnEnvironmentThatCannotBeMadeIsReportedWithItsCause)
{
    struct Case {
        const char* code;
        WebViewUnavailable::Cause cause;
    };
    for (const Case& c : {Case{"80070002", WebViewUnavailable::Cause::runtime_missing},
                          Case{"80004005", WebViewUnavailable::Cause::runtime_failed}}) {
        HostRun run(std::string("environment-fails ") + c.code + "\n");
        ASSERT_TRUE(run.loader && run.host);
        run.host->start();
        ASSERT_TRUE(pump_until([&] { return !run.program.failures.empty(); })) << c.code;
        EXPECT_EQ(run.program.failures.front().cause, c.cause) << c.code;
        EXPECT_NE(run.program.failures.front().detail.find(std::string("(0x") + c.code + ")"), std::string::npos)
            << run.program.failures.front().detail;
        EXPECT_FALSE(logged(run.log(), "controller\twindow"));
    }
}

TEST(WebHost, AViewThatRefusesAHandlerOfItsRulesIsGivenUpBeforeItShowsAnything)
{
    for (const char* refused :
         {"AddWebResourceRequestedFilter", "WebResourceRequested", "WebMessageReceived", "NavigationStarting",
          "ContentLoading", "NewWindowRequested", "PermissionRequested", "ScriptDialogOpening"}) {
        SCOPED_TRACE(refused);
        HostRun run(std::string("refuse ") + refused + "\n");
        ASSERT_TRUE(run.loader && run.host);
        run.host->start();
        ASSERT_TRUE(pump_until([&] { return !run.program.failures.empty(); })) << ::testing::PrintToString(run.log());
        EXPECT_EQ(run.program.failures.front().cause, WebViewUnavailable::Cause::runtime_failed);
        EXPECT_NE(run.program.failures.front().detail.find("(0x80004001)"), std::string::npos)
            << run.program.failures.front().detail;
        EXPECT_FALSE(logged(run.log(), "navigate\thttps://velto.localhost/index.html"));
    }
}

TEST(WebHost, ACallTheOldPageMakesWhileTheNextLoadsIsTheOldPagesAndItsAnswerNeverReachesTheNext)
{
    // The page is loaded again; before the new document is committed the
    // old one still shows and calls. Its answer comes once the new one shows.
    struct Calls : RecordingProgram {
        void page_message(std::string_view text) override
        {
            messages.emplace_back(text);
            documents.push_back(host->document());
        }
        std::vector<std::uint64_t> documents;
    };
    HostRun run("post {\"id\":1}\n"
                "reload\n"
                "post {\"id\":2}\n"
                "wait-document 2\n"
                "post {\"id\":3}\n");
    ASSERT_TRUE(run.loader && run.host);
    Calls program;
    run.host = std::make_unique<WebHost>(*run.loader, run.parent.window,
                                         WebHostOptions{run.folder.path() / "profile", kOrigin, "/index.html", kScript},
                                         program);
    program.host = run.host.get();
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    ASSERT_EQ(program.documents.size(), 3u);
    EXPECT_EQ(program.documents[1], program.documents[0]) << "a call of the page that showed";
    EXPECT_NE(program.documents[2], program.documents[0]);
    EXPECT_FALSE(run.host->post_json_to(program.documents[1], R"({"id":2,"answer":"late"})"));
    EXPECT_TRUE(run.host->post_json_to(program.documents[2], R"({"id":3,"answer":"now"})"));
    EXPECT_FALSE(logged(run.log(), "post\t"
                                   R"({"id":2,"answer":"late"})"))
        << ::testing::PrintToString(run.log());
}

TEST(WebHost, CallsTheViewRefusesAndProcessesThatEndAreToldInTheLogByName)
{
    log::ScopedCapture capture;
    HostRun run("refuse put_Bounds\n"
                "refuse put_IsVisible\n"
                "process-failed " +
                std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED) + "\nprocess-failed " +
                std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED) + "\n");
    ASSERT_TRUE(run.loader && run.host);
    ASSERT_TRUE(run.run_until_logged("script-done")) << ::testing::PrintToString(run.log());
    run.host->resize(RECT{0, 0, 300, 200});
    run.host->set_visible(false);
    std::vector<std::string> told;
    for (const auto& record : capture.records())
        if (record.target == "velto_gui") told.push_back(record.text);
    const auto text = ::testing::PrintToString(told);
    for (const char* expected : {"could not fit the view to the window: ", "could not hide the view: ",
                                 "the web view's GPU process ended", "the web view's sandbox helper process ended"})
        EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                                [&](const std::string& line) { return line.rfind(expected, 0) == 0; }))
            << expected << "\n"
            << text;
}

} // namespace
} // namespace velto::test::windesk
