// velto-gui.exe against the web view's stand-in, seen from outside as the
// desktop sees it: its window, its icon in wine's notification area ("Wine
// System Tray") and its menu, the hand-over of a second launch, and the
// window's state kept between runs, and what it answers on its command line.
#include <gtest/gtest.h>

#include <shellapi.h>
#include <winternl.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/version.hpp"
#include "desktop_session.hpp"
#include "shell_run.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto::test::windesk {
namespace {

TEST(Shell, TheTrayIconShowsTheWindowAndItsMenuQuitsTakingTheIconAway)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    wchar_t title[64] = {};
    ::GetWindowTextW(run.window, title, static_cast<int>(std::size(title)));
    EXPECT_EQ(std::wstring(title), L"Velto \u2014 system monitor");
    HWND area = nullptr;
    ASSERT_TRUE(wait_until([&] { return (area = tray_area()) != nullptr; })) << "no icon in the notification area";

    // Closing the window hides it while the icon can bring it back.
    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));
    // A left click brings it back.
    click_tray_icon(area, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; }));
    // Another one hides it, though the click made another window the
    // foreground one, as the taskbar becomes on a click in it.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetForegroundWindow(other);
    ASSERT_TRUE(wait_until([&] { return ::GetForegroundWindow() == other; }));
    click_tray_icon(area, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    ::DestroyWindow(other);

    // The menu's "Hide window", then "Show window".
    ::ShowWindow(run.window, SW_HIDE);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    ASSERT_TRUE(run.choose_from_menu(area, {VK_DOWN}));
    EXPECT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; }));

    // "Quit Velto" ends the program and leaves nothing in the notification area.
    run.quit();
}

TEST(Shell, ATaskbarThatStartsAgainWhileItKeptTheIconLeavesCloseToTrayWorking)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(wait_until([] { return tray_area() != nullptr; })) << "no icon in the notification area";
    HWND icon = icon_window(run.program->pid());
    ASSERT_NE(icon, nullptr);
    // The shell broadcasts it when it starts; this one still holds the icon.
    ::SendMessageW(icon, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);

    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    // Hidden, not closed: the icon brings it back (closed, the program ends).
    HWND area = tray_area();
    ASSERT_NE(area, nullptr);
    click_tray_icon(area, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; })) << "closing the window quit";
    run.quit();
}

TEST(Shell, ATaskbarThatStartsAgainWithoutTheIconGetsItBack)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(wait_until([] { return tray_area() != nullptr; })) << "no icon in the notification area";
    HWND icon = icon_window(run.program->pid());
    ASSERT_NE(icon, nullptr);
    // A taskbar that ends takes every icon with it, unannounced; the new one
    // starts empty and says so.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = icon;
    gone.uID = 1;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_TRUE(wait_until([] { return tray_area() == nullptr; }));
    ::SendMessageW(icon, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    HWND area = nullptr;
    ASSERT_TRUE(wait_until([&] { return (area = tray_area()) != nullptr; })) << "the icon did not come back";

    // Back with its clicks: closing hides the window, the icon shows it.
    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    click_tray_icon(area, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; })) << "closing the window quit";
    run.quit();
}

TEST(Shell, TheSessionsEndLeavesAHiddenWindowHidden)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(wait_until([] { return tray_area() != nullptr; })) << "no icon in the notification area";
    HWND icon = icon_window(run.program->pid());
    ASSERT_NE(icon, nullptr);
    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));

    // The system asks every window, then tells each that the session ends;
    // the icon's window hears it first here, and has answered when the send
    // returns.
    for (HWND window : {icon, run.window}) {
        DWORD_PTR answer = 0;
        ASSERT_NE(
            ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000, &answer),
            0);
        EXPECT_NE(answer, 0u) << "the session's end was refused";
    }
    ASSERT_NE(::SendMessageTimeoutW(icon, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000, nullptr), 0);
    EXPECT_FALSE(::IsWindowVisible(run.window)) << "the window came back at the session's end";
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";

    ::PostMessageW(run.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(run.program->wait_exit(), 0u);
    // Kept hidden, it starts hidden next time the user's session begins.
    const std::string saved = read_text(run.user.state_file());
    EXPECT_NE(saved.find(R"("visible":false)"), std::string::npos) << saved;
}

TEST(Shell, TheSessionsEndTakesTheIconAwayAndEndsTheProgramWithItsPlaceSaved)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    ASSERT_TRUE(wait_until([] { return tray_area() != nullptr; })) << "no icon in the notification area";
    HWND icon = icon_window(run.program->pid());
    ASSERT_NE(icon, nullptr);
    // Each window hears of it on its own: the icon's first, then the window's.
    ::PostMessageW(icon, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; })) << "the icon stayed";
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));

    ::SetWindowPos(run.window, nullptr, 70, 40, 1000, 700, SWP_NOZORDER);
    ASSERT_TRUE(wait_until([&] { return run.rect().left == 70; }));
    ::PostMessageW(run.window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(run.program->wait_exit(), 0u);
    const std::string saved = read_text(run.user.state_file());
    EXPECT_NE(saved.find(R"("main":{"x":70,"y":40,"width":1000,"height":700,)"), std::string::npos) << saved;
}

TEST(Shell, VersionHelpAndUnknownOptionsAreAnsweredAndEndTheProgramBeforeItStarts)
{
    // Without a loader a start would stop at the message box that says so.
    ProgramFolder folder(Loader::none);
    const struct {
        std::wstring arguments;
        std::string starts_with;
        bool whole; // the text is all of the output
    } cases[] = {
        {L"--version", std::string("velto-gui ") + kAppVersion + "\n", true},
        {L"--help", "Desktop system monitor", false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.arguments.begin(), one.arguments.end()));
        const auto output = folder.path() / "stdout.txt";
        Launched program(folder.program(), {}, one.arguments, output);
        ASSERT_EQ(program.wait_exit(), std::optional<DWORD>(0));
        const std::string text = read_text(output);
        if (one.whole)
            EXPECT_EQ(text, one.starts_with);
        else
            EXPECT_EQ(text.rfind(one.starts_with, 0), 0u) << text;
    }

    // An option it does not know is refused on standard error, before it starts.
    const auto output = folder.path() / "refused-out.txt";
    const auto error = folder.path() / "refused-err.txt";
    Launched refused(folder.program(), error, L"--bogus", output);
    ASSERT_EQ(refused.wait_exit(), std::optional<DWORD>(2));
    EXPECT_EQ(read_text(output), "");
    EXPECT_EQ(read_text(error).rfind("error: unexpected argument '--bogus' found\n\nUsage: velto-gui [OPTIONS]", 0), 0u)
        << read_text(error);
}

TEST(Shell, ASecondLaunchShowsTheFirstWindowAndEndsWithZero)
{
    ShellRun first;
    ASSERT_TRUE(first.start()) << "no window";
    ::ShowWindow(first.window, SW_HIDE);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(first.window); }));

    Launched second(first.folder.program());
    EXPECT_EQ(second.wait_exit(), 0u);
    EXPECT_TRUE(wait_until([&] { return ::IsWindowVisible(first.window) != FALSE; }));
    EXPECT_FALSE(first.program->wait_exit(std::chrono::milliseconds(0)));
    // Only the first copy made a web view.
    std::size_t environments = 0;
    for (const auto& line : standin_log(first.folder.path())) environments += line.rfind("environment\t", 0) == 0;
    EXPECT_EQ(environments, 1u);
    first.quit();
}

// What a first copy that holds the lock but does not take a launch looks
// like from outside: its lock, and a window of its own that refuses the
// record, pumped on a thread of the test's.
class RefusingFirstCopy {
public:
    RefusingFirstCopy()
    {
        lock_ = ::CreateMutexW(nullptr, TRUE, L"Local\\app.velto.desktop");
        alone_ = lock_ != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
        thread_ = std::thread([this] {
            WNDCLASSW type{};
            type.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
                if (message == WM_COPYDATA) {
                    ++records_;
                    return FALSE;
                }
                return ::DefWindowProcW(window, message, wparam, lparam);
            };
            type.hInstance = ::GetModuleHandleW(nullptr);
            type.lpszClassName = L"app.velto.desktop.single-instance";
            ::RegisterClassW(&type);
            HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                            nullptr, type.hInstance, nullptr);
            thread_id_ = ::GetCurrentThreadId();
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
            ::DestroyWindow(window);
            ::UnregisterClassW(type.lpszClassName, type.hInstance);
        });
        wait_until([this] { return thread_id_.load() != 0; });
    }
    ~RefusingFirstCopy()
    {
        ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
        ::ReleaseMutex(lock_);
        ::CloseHandle(lock_);
    }
    RefusingFirstCopy(const RefusingFirstCopy&) = delete;
    RefusingFirstCopy& operator=(const RefusingFirstCopy&) = delete;

    // Whether it holds the lock: no other copy ran.
    bool alone() const { return alone_; }
    static int records() { return records_; }

private:
    static inline std::atomic<int> records_{0};
    HANDLE lock_ = nullptr;
    bool alone_ = false;
    std::atomic<DWORD> thread_id_{0};
    std::thread thread_;
};

TEST(Shell, ALaunchTheRunningCopyDidNotTakeIsToldAndEndsWithAFailure)
{
    RefusingFirstCopy first;
    ASSERT_TRUE(first.alone()) << "another copy runs";
    // No loader: a launch that went on as the first copy would say that
    // instead.
    ProgramFolder folder(Loader::none);
    const auto error = folder.path() / "stderr.txt";
    Launched second(folder.program(), error);
    const auto box = wait_for_message_box(second.pid());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->title, "Velto");
    EXPECT_NE(box->text.find("Velto is already running, but it did not take this launch"), std::string::npos)
        << box->text;
    EXPECT_GE(RefusingFirstCopy::records(), 1);
    press_button(box->window, IDOK);
    EXPECT_EQ(second.wait_exit(), 101u);
    EXPECT_NE(read_text(error).find("did not take this launch"), std::string::npos) << read_text(error);
}

// How many handles are open on the object, in every process.
ULONG handles_on(HANDLE object)
{
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    if (::NtQueryObject(object, ObjectBasicInformation, &info, sizeof info, nullptr) != 0) return 0;
    return info.HandleCount;
}

TEST(Shell, ALaunchWhileTheRunningCopyEndsStartsAsTheFirst)
{
    // A copy that is ending: its window is gone, its lock not yet free.
    HANDLE lock = ::CreateMutexW(nullptr, TRUE, L"Local\\app.velto.desktop");
    ASSERT_TRUE(lock != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS) << "another copy runs";
    ASSERT_EQ(handles_on(lock), 1u);
    ShellRun run;
    run.program = std::make_unique<Launched>(run.folder.program());
    // The launch found the lock taken and watches it.
    const bool watched = wait_until([&] { return handles_on(lock) >= 2; });
    ::ReleaseMutex(lock);
    ::CloseHandle(lock);
    ASSERT_TRUE(watched) << "the launch let the lock go";
    EXPECT_TRUE(wait_until([&] {
        const auto found = windows_of(run.program->pid(), kWindowClass);
        run.window = found.empty() ? nullptr : found.front();
        return run.window != nullptr;
    })) << "no window";
    EXPECT_FALSE(run.program->wait_exit(std::chrono::milliseconds(0)));
    run.quit();
}

TEST(Shell, TheWindowIsCentredFirstThenComesBackWhereItWasLeft)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    const RECT first = run.rect();
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_NEAR((first.left + first.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_NEAR((first.top + first.bottom) / 2, (area.top + area.bottom) / 2, 2);
    // The web view fills the client area, 1400 x 850 at 96 DPI, and keeps
    // its profile under the local application-data folder.
    const std::string profile = (run.user.root / "local" / "app.velto.desktop" / "WebView2").string();
    EXPECT_TRUE(wait_until([&] { return logged(standin_log(run.folder.path()), "bounds\t0 0 1400 850"); }))
        << ::testing::PrintToString(standin_log(run.folder.path()));
    EXPECT_TRUE(logged(standin_log(run.folder.path()), "environment\t" + profile));

    // No smaller than its minimum, 900 x 600 inside the frame.
    ::SetWindowPos(run.window, nullptr, 60, 50, 300, 200, SWP_NOZORDER);
    RECT client{};
    ASSERT_TRUE(wait_until([&] { return ::GetClientRect(run.window, &client) && run.rect().left == 60; }));
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 600);

    ::SetWindowPos(run.window, nullptr, 60, 50, 1000, 700, SWP_NOZORDER);
    ASSERT_TRUE(wait_until([&] { return run.rect().right == 1060; }));
    // The view heard of the moves, for its popups.
    EXPECT_TRUE(logged(standin_log(run.folder.path()), "parent-moved"));
    run.quit();
    const std::string saved = read_text(run.user.state_file());
    EXPECT_NE(saved.find(R"("main":{"x":60,"y":50,"width":1000,"height":700,"maximized":false)"), std::string::npos)
        << saved;

    ASSERT_TRUE(run.start()) << "no window the second time";
    const RECT again = run.rect();
    EXPECT_EQ(again.left, 60);
    EXPECT_EQ(again.top, 50);
    EXPECT_EQ(again.right, 1060);
    EXPECT_EQ(again.bottom, 750);
    run.quit();
}

TEST(Shell, AWindowLeftOnAMonitorThatIsGoneComesBackOnScreen)
{
    ShellRun run;
    std::filesystem::create_directories(run.user.state_file().parent_path());
    std::ofstream(run.user.state_file())
        << R"({"main":{"x":5000,"y":4000,"width":1000,"height":700,"maximized":false,"visible":true,)"
        << R"("decorated":true,"fullscreen":false}})";
    ASSERT_TRUE(run.start()) << "no window";
    const RECT at = run.rect();
    EXPECT_EQ(at.right - at.left, 1000);
    EXPECT_EQ(at.bottom - at.top, 700);
    EXPECT_GE(at.left, 0);
    EXPECT_GE(at.top, 0);
    EXPECT_LE(at.right, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(at.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    run.quit();
}

TEST(Shell, AWebViewThatCannotStartIsToldAndEndsTheProgram)
{
    ShellRun run;
    std::ofstream(run.folder.path() / "standin-script.txt") << "environment-fails 80004005\n";
    run.program = std::make_unique<Launched>(run.folder.program());
    const auto box = wait_for_message_box(run.program->pid());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_NE(box->text.find("could not be started"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("(0x80004005)"), std::string::npos) << box->text;
    press_button(box->window, IDNO);
    EXPECT_EQ(run.program->wait_exit(), 3u);
    EXPECT_TRUE(wait_until([] { return tray_area() == nullptr; }));
    // Told from the window's loop, not inside the view's completion handler.
    for (const auto& line : standin_log(run.folder.path())) EXPECT_NE(line.rfind("reentered\t", 0), 0u) << line;
}

// The window whose keys its thread gets now.
HWND keyboard_window(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Whether the web view's own window in `window` has the keyboard.
bool page_has_keyboard(HWND window)
{
    HWND focus = keyboard_window(window);
    wchar_t name[64] = {};
    if (focus == nullptr || ::GetParent(focus) != window) return false;
    ::GetClassNameW(focus, name, static_cast<int>(std::size(name)));
    return std::wstring(name) == L"VeltoWebViewStandinView";
}

TEST(Shell, ThePageHasTheKeyboardOnceShownAtTheStartFromTheIconAndOnASecondLaunch)
{
    ShellRun run;
    ASSERT_TRUE(run.start()) << "no window";
    EXPECT_TRUE(wait_until([&] { return page_has_keyboard(run.window); })) << "at the start";
    HWND area = nullptr;
    ASSERT_TRUE(wait_until([&] { return (area = tray_area()) != nullptr; })) << "no icon";

    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    click_tray_icon(area, WM_LBUTTONDOWN, WM_LBUTTONUP);
    ASSERT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; }));
    EXPECT_TRUE(wait_until([&] { return page_has_keyboard(run.window); })) << "after the icon showed it";

    ::PostMessageW(run.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(run.window); }));
    Launched second(run.folder.program());
    EXPECT_EQ(second.wait_exit(), 0u);
    ASSERT_TRUE(wait_until([&] { return ::IsWindowVisible(run.window) != FALSE; }));
    EXPECT_TRUE(wait_until([&] { return page_has_keyboard(run.window); })) << "after a second launch showed it";

    const auto log = standin_log(run.folder.path());
    EXPECT_TRUE(logged(log, "focus\tprogrammatic")) << ::testing::PrintToString(log);
    run.quit();
}

} // namespace
} // namespace velto::test::windesk
