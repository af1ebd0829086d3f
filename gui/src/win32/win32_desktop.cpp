#include "win32/win32_desktop.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/log.hpp"
#include "win32/program_folder.hpp"
#include "win32/system_shell.hpp"
#include "win32/win32_tray.hpp"

namespace velto::gui::win32 {
namespace {

const log::Logger kDesktopLog("velto_gui");

constexpr const char* kPickerAlreadyOpen = "A file picker is already open";

} // namespace

Win32Desktop::Win32Desktop(const WebViewLoader& loader, MainQueue& queue, Win32MainWindow::BackendEvents window_events)
    : loader_(loader), queue_(queue), window_events_(std::move(window_events))
{}

Win32Desktop::~Win32Desktop() = default;

void Win32Desktop::post_to_main(std::function<void()> work) { queue_.post(std::move(work)); }

void Win32Desktop::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    queue_.post_after(delay, std::move(work));
}

MainWindow& Win32Desktop::create_main_window(MainWindowSpec spec)
{
    window_ = std::make_unique<Win32MainWindow>(loader_, *this, std::move(spec), window_events_);
    return *window_;
}

Result<std::unique_ptr<TrayIcon>> Win32Desktop::install_tray(TrayHandlers handlers)
{
    // Kept also when the notification area did not take it (no taskbar
    // yet): it goes in when the taskbar starts.
    auto icon = std::make_unique<Win32TrayIcon>(queue_, std::move(handlers));
    if (!icon->shown()) kDesktopLog.warn("The notification area did not take the tray icon (yet)");
    return std::unique_ptr<TrayIcon>(std::move(icon));
}

void Win32Desktop::quit()
{
    // From the next turn of the loop, so a command's answer leaves first.
    queue_.post([] { ::PostQuitMessage(0); });
}

// The shell may show a box of its own, or wait in a message loop while it
// starts the handler: from the window's own loop, never inside a handler of
// the web view, which asked for it.
void Win32Desktop::open_uri(const std::string& uri, std::function<void(Status)> done)
{
    queue_.post([uri, done = std::move(done)] { done(win32::open_uri(uri)); });
}

void Win32Desktop::open_file(const std::filesystem::path& file, const std::string& fragment,
                             std::function<void(Status)> done)
{
    queue_.post([file, fragment, done = std::move(done)] { done(win32::open_file(file, fragment)); });
}

Result<std::filesystem::path> Win32Desktop::resource_dir() { return program_folder(); }

std::filesystem::path Win32Desktop::downloads_dir() { return downloads_folder(); }

void Win32Desktop::pick_file(std::string title, std::function<void(Result<std::optional<std::string>>)> done)
{
    // The window owns the dialog and takes no input while it is open; a
    // second call (asked before the first dialog showed) would open another
    // from the first one's loop, whose answer would come first.
    if (picking_) return done(Error(kPickerAlreadyOpen));
    picking_ = true;
    // The dialog runs a message loop of its own until it closes: started
    // from the queue, so that the command that asked returns first; what is
    // posted after it runs from the dialog's loop meanwhile, in order.
    queue_.post([this, title = std::move(title), done = std::move(done)] {
        auto picked = pick_one_file(title, window_ ? window_->handle() : nullptr);
        picking_ = false;
        if (!picked) {
            kDesktopLog.error("The open dialog failed: {}", picked.error().full());
            done(std::optional<std::string>());
            return;
        }
        done(std::move(*picked));
    });
}

} // namespace velto::gui::win32
