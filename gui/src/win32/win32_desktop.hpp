#pragma once
// The desktop backend on Windows: a Win32 window with the WebView2 web view,
// the notification-area icon, the shell's handlers and dialogs, and the
// window thread's message loop.

#include <chrono>
#include <functional>
#include <memory>

#include "program/desktop.hpp"
#include "win32/main_queue.hpp"
#include "win32/webview_loader.hpp"
#include "win32/win32_window.hpp"

namespace velto::gui::win32 {

class Win32Desktop final : public Desktop {
public:
    // On the window's thread, which runs the message loop; `queue` lives as
    // long as the process.
    Win32Desktop(const WebViewLoader& loader, MainQueue& queue, Win32MainWindow::BackendEvents window_events);
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    void post_to_main(std::function<void()> work) override;
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    MainWindow& create_main_window(MainWindowSpec spec) override;
    Result<std::unique_ptr<TrayIcon>> install_tray(TrayHandlers handlers) override;
    void quit() override;
    void open_uri(const std::string& uri, std::function<void(Status)> done) override;
    void open_file(const std::filesystem::path& file, const std::string& fragment,
                   std::function<void(Status)> done) override;
    Result<std::filesystem::path> resource_dir() override;
    std::filesystem::path downloads_dir() override;
    void pick_file(std::string title, std::function<void(Result<std::optional<std::string>>)> done) override;

    // The window, once made.
    Win32MainWindow* window() const { return window_.get(); }

private:
    const WebViewLoader& loader_;
    MainQueue& queue_;
    Win32MainWindow::BackendEvents window_events_;
    std::unique_ptr<Win32MainWindow> window_;
    // From a call of pick_file until its dialog closed.
    bool picking_ = false;
};

} // namespace velto::gui::win32
