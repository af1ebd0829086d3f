#pragma once
// The window `main` on Windows: a top-level window holding the WebView2 web
// view that shows the page from our own origin. The page's calls and events
// travel over the web view's message channel (win32/channel_messages.hpp).
// Window's thread only.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "program/desktop.hpp"
#include "win32/app_window.hpp"
#include "win32/web_host.hpp"
#include "window/reload_limit.hpp"

namespace velto::gui::win32 {

class Win32MainWindow final : public MainWindow, private WebHostEvents {
public:
    // What the window tells its backend, beside what it tells the program.
    struct BackendEvents {
        // The web view cannot be made, or ended for good.
        std::function<void(const WebViewUnavailable&)> web_view_unavailable;
        // The user's session ends; the process may be ended once this returns.
        std::function<void()> session_ending;
    };

    // Creates the window (at its saved place, never hidden), starts the web
    // view and shows the window.
    Win32MainWindow(const WebViewLoader& loader, Desktop& desktop, MainWindowSpec spec, BackendEvents backend);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    void show() override;
    void hide() override;
    bool visible() const override;
    void save_state() override;
    void reload_page() override;
    std::string page_address() const override;
    void deliver(std::string_view event, std::string payload_json) override;

    HWND handle() const { return window_.handle(); }

private:
    WebAnswer serve(std::string_view method, std::string_view path) override;
    void page_message(std::string_view text) override;
    bool may_navigate(std::string_view url) override;
    void new_window_requested(std::string_view url, bool user_initiated) override;
    void web_view_failed(const WebViewUnavailable& why) override;
    void page_process_ended(const std::string& why) override;
    void browser_process_ended() override;
    void page_dialog(bool confirm, const std::string& message, std::function<void(bool)> answer) override;
    std::filesystem::path download_target(const std::string& suggested_name) override;

    // A message box over the window, shown from the window's own loop (never
    // inside a web view's handler), one after the other; `closed` gets the
    // button that closed it.
    void show_box(std::string text, UINT kind, std::function<void(int)> closed);
    void show_waiting_boxes();
    // The page came back too often: the user is told once, and it is not
    // brought back any more.
    void give_up_page(const std::string& why);

    struct Box {
        std::string text;
        UINT kind = 0;
        std::function<void(int)> closed;
    };

    Desktop& desktop_;
    MainWindowSpec spec_;
    BackendEvents backend_;
    // Before the window: making the window sends it WM_SIZE and WM_ACTIVATE
    // at once, whose handlers look for the host, then still empty.
    std::unique_ptr<WebHost> host_;
    AppWindow window_;
    // The page loaded again after its process ended, and the view made again
    // after its browser process ended: each bounded, as either can fail at
    // every start.
    ReloadLimit reloads_{kPageReloads, kPageReloadPeriod};
    ReloadLimit restarts_{kPageReloads, kPageReloadPeriod};
    bool given_up_ = false;
    std::deque<Box> boxes_;
    bool showing_box_ = false;
    // Cleared when the window goes, for answers that arrive later.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velto::gui::win32
