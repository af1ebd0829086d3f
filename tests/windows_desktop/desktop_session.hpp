#pragma once
// What the Windows desktop tests use to run velto-gui.exe under wine and look
// at it from outside, as another program on the same desktop would: a folder
// holding the program and the loader the test chooses, the started process,
// its top-level windows and the message boxes it shows.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::test::windesk {

// A Unix path of the build as a path wine's programs open (drive Z: is /).
std::filesystem::path from_build(const std::string& unix_path);

// The addresses the system's handler was given, one a line: the run's
// stand-in browser (run_with_display.sh) writes them there. Empty when the
// run has none.
std::filesystem::path browser_log();

// Which loader sits beside the program in its folder.
enum class Loader {
    none,    // nothing: a broken installation
    sdk,     // the SDK's own, which finds no runtime under wine
    standin, // the tests' stand-in of the web view (webview_standin/)
};

// A fresh folder below the system's temporary folder holding velto-gui.exe,
// the page's font and the chosen loader, removed at the end.
class ProgramFolder {
public:
    explicit ProgramFolder(Loader loader);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path program() const { return path_ / "velto-gui.exe"; }

private:
    std::filesystem::path path_;
};

// What the stand-in recorded in `folder` (standin-log.txt), one line each.
std::vector<std::string> standin_log(const std::filesystem::path& folder);
// Whether one of its lines is exactly `line`.
bool logged(const std::vector<std::string>& log, const std::string& line);

// Runs this thread's messages until `ready` holds or the limit passes.
template <class Ready>
bool pump_until(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

// One run of a program; ended at the end of the test when still running.
class Launched {
public:
    // Standard error goes to `error_file` and standard output to
    // `output_file` when they are given; `arguments` follow the program's name.
    explicit Launched(const std::filesystem::path& program, const std::filesystem::path& error_file = {},
                      const std::wstring& arguments = {}, const std::filesystem::path& output_file = {});
    ~Launched();
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    DWORD pid() const { return pid_; }
    // The exit status once the process has ended within `limit`.
    std::optional<DWORD> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// The visible top-level windows of a process with this class name.
std::vector<HWND> windows_of(DWORD pid, const std::wstring& class_name);

// A message box a process shows: its title, its text and its buttons.
struct MessageBoxSeen {
    HWND window = nullptr;
    std::string title;
    std::string text;
};
std::optional<MessageBoxSeen> wait_for_message_box(DWORD pid,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(60));
// Whether the box has a button with this identifier (IDOK, IDYES, IDNO, ...).
bool has_button(HWND box, int id);
// Presses one of its buttons, as a click would.
void press_button(HWND box, int id);

// The text of a file, empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

} // namespace velto::test::windesk
