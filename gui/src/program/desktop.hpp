#pragma once
// The seam between the program, which is one code for every system, and the
// desktop backend of each system (gui/src/gtk: GTK, WebKitGTK and a
// StatusNotifierItem; gui/src/win32: Win32, WebView2 and the notification
// area). A backend implements Desktop, MainWindow (with the bridge's
// PageChannel, bridge/bridge.hpp) and TrayIcon (tray/tray_icon.hpp); it starts
// and ends the program with DesktopProgram (program/desktop_program.hpp),
// owns the event loop and the single instance, and nothing above it knows
// which system it runs on.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/app_context.hpp"
#include "bridge/bridge.hpp"
#include "core/error.hpp"
#include "tray/tray_icon.hpp"
#include "window/link_rule.hpp"
#include "window/page_server.hpp"

namespace velto::gui {

// What the window tells the program, each on the main thread.
struct MainWindowEvents {
    // The user asked to close the window (its close button, the window
    // manager, Alt+F4): true keeps the window, which the program has hidden;
    // false lets it close, which ends the event loop.
    std::function<bool()> close_requested;
    // The window became visible (true), or was hidden or minimized (false).
    // It counts as visible from its creation.
    std::function<void(bool shown)> shown_changed;
    // The process that draws the page ended (it crashed, was killed, or the
    // system ran out of memory); `why` says how, in a few words.
    std::function<void(std::string why)> page_process_ended;
};

// What the window `main` is made from.
struct MainWindowSpec {
    const AppContext& context; // the window's title, sizes and label; the page's path
    // Answers every request on our own origin (kPageOrigin), the page and the
    // fonts, with the answer's status, type and content security policy.
    const PageServer& server;
    // Messages from the page go to handle_message; its user_script goes into
    // the page's top frame at document start; the window is its PageChannel.
    Bridge& bridge;
    // The rule for links the page opens in a new window (window/navigation.hpp).
    const LinkRule& links;
    // Where the window keeps its position, size and states (.window-state.json);
    // none when the roaming folder cannot be resolved.
    std::optional<std::filesystem::path> state_file;
    MainWindowEvents events;
};

// The window `main` with its web view: made once, kept until the process
// ends; after it was closed every operation does nothing. Main thread only.
//
// The web view, as every backend makes it: the page loads from page_address()
// (window/navigation.hpp) and only what may_navigate allows loads in it; a
// link that asks for a new window goes to the system's handler when
// opens_outside says so, else nowhere; the page's requests for what the web
// engine grants on request (camera, microphone, location, notifications,
// clipboard reading) are refused, as the page needs none; downloads are saved
// under Desktop::downloads_dir at download_target's name
// (window/download_target.hpp); the page's alert, confirm and prompt are the
// program's own dialogs titled "Velto"; developer tools, the context menu and
// the engine's own accelerators are off; page_test_script, when set, is added
// after the page's own scripts.
class MainWindow : public PageChannel {
public:
    // Shows it, restores it from minimized, gives it the focus.
    virtual void show() = 0;
    // Hides it (the program saves its place first: program/window_rules.hpp).
    virtual void hide() = 0;
    // Shown (also while minimized).
    virtual bool visible() const = 0;
    // Writes the position, size and states to the state file, where it is
    // read back as restored_state (window/window_state.hpp) says.
    virtual void save_state() = 0;
    // Loads the page again, as when the window was made (a new web process
    // when the old one ended).
    virtual void reload_page() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Queues `work` for the main (event-loop) thread, from any thread; work
    // posted from one thread runs in the order it was posted, never on the
    // caller's own stack. Work from other threads (snapshots, tray updates,
    // command answers) reaches the window only this way.
    virtual void post_to_main(std::function<void()> work) = 0;
    // Queues `work` for the main thread once `delay` has passed, from the
    // main thread; dropped unrun, as posted work, when the loop ends first.
    virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // Makes the window `main` (title, sizes and minimum size of the
    // manifest, its saved state where there is one), loads the page and
    // shows the window. Called once.
    virtual MainWindow& create_main_window(MainWindowSpec spec) = 0;

    // Puts the tray icon in the system's tray (main thread). The error text
    // says why there is none.
    virtual Result<std::unique_ptr<TrayIcon>> install_tray(TrayHandlers handlers) = 0;

    // Leaves the event loop at its next turn; the exit runs through
    // DesktopProgram::finish as every other way out.
    virtual void quit() = 0;

    // Hands an address to the system's handler (the program has checked it
    // against the link rule). `done` runs once on the main thread, maybe
    // later, with the outcome: the error is the system's own text.
    virtual void open_uri(const std::string& uri, std::function<void(Status)> done) = 0;
    // Hands an existing local file to the system's handler, at the anchor
    // `fragment` when that is not empty; `done` as for open_uri, the error
    // naming the file.
    virtual void open_file(const std::filesystem::path& file, const std::string& fragment,
                           std::function<void(Status)> done) = 0;
    // Where the files installed with the program (the manual) are.
    virtual Result<std::filesystem::path> resource_dir() = 0;
    // The user's download folder (the known folder, else Downloads in the
    // user's profile).
    virtual std::filesystem::path downloads_dir() = 0;

    // The system's single-file open dialog with this title and no filters
    // (main thread). `done` runs once on the main thread with the chosen
    // path as UTF-8, nothing on a cancel, or the error why no dialog opened.
    // On Linux the dialog is not modal to the window and two may be open; on
    // Windows the window owns it, and a call while one is open is refused.
    virtual void pick_file(std::string title, std::function<void(Result<std::optional<std::string>>)> done) = 0;
};

} // namespace velto::gui
