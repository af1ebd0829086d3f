#include "win32/win32_window.hpp"

#include <optional>
#include <utility>

#include "core/log.hpp"
#include "platform/paths.hpp"
#include "platform/windows/wide_text.hpp"
#include "win32/channel_messages.hpp"
#include "window/download_target.hpp"
#include "window/navigation.hpp"
#include "window/window_state.hpp"

namespace velto::gui::win32 {
namespace {

const log::Logger kWindowLog("velto_gui");

std::optional<WindowPlacement> saved_placement(const MainWindowSpec& spec)
{
    if (!spec.state_file) return std::nullopt;
    const auto state = load_window_state(*spec.state_file, spec.context.window.label);
    if (!state || state->width <= 0 || state->height <= 0) return std::nullopt;
    return WindowPlacement{static_cast<long>(state->x), static_cast<long>(state->y), static_cast<long>(state->width),
                           static_cast<long>(state->height), state->maximized};
}

AppWindowSpec window_spec(const MainWindowSpec& spec)
{
    const WindowShape& shape = spec.context.window;
    return {shape.title, shape.width, shape.height, shape.min_width, shape.min_height, saved_placement(spec)};
}

// The origin without the slash that ends kPageOrigin.
std::string page_origin()
{
    std::string origin(kPageOrigin);
    if (origin.ends_with('/')) origin.pop_back();
    return origin;
}

} // namespace

Win32MainWindow::Win32MainWindow(const WebViewLoader& loader, Desktop& desktop, MainWindowSpec spec,
                                 BackendEvents backend)
    : desktop_(desktop), spec_(std::move(spec)), backend_(std::move(backend)),
      window_(window_spec(spec_),
              AppWindowEvents{[this] { return spec_.events.close_requested && spec_.events.close_requested(); },
                              [this](bool shown) {
                                  if (spec_.events.shown_changed) spec_.events.shown_changed(shown);
                              },
                              [this](const RECT& client) {
                                  if (host_) host_->resize(client);
                              },
                              [this] {
                                  if (host_) host_->focus();
                              },
                              [this] {
                                  if (host_) host_->parent_moved();
                              },
                              [this] {
                                  if (backend_.session_ending) backend_.session_ending();
                              }})
{
    WebHostOptions options;
    // The profile under the local application-data folder: the program's
    // own folder may be read-only.
    if (auto local = platform::user_state_dir())
        options.user_data_folder = *local / spec_.context.identifier / "WebView2";
    options.origin = page_origin();
    options.start_path = gui::page_address(spec_.context).substr(options.origin.size());
    // The top frame only: no other document may learn the token.
    options.document_script = "if (window.top === window) {\n" + spec_.bridge.user_script() + "}\n";
    // The tests' script runs after the page's own, once its document is read.
    if (const auto test_script = page_test_script())
        options.document_script +=
            "if (window.top === window) document.addEventListener('DOMContentLoaded', () => {\n" + *test_script +
            "\n});\n";
#ifdef NDEBUG
    options.developer_tools = false;
#else
    options.developer_tools = true;
#endif
    host_ = std::make_unique<WebHost>(loader, window_.handle(), std::move(options), static_cast<WebHostEvents&>(*this));
    host_->start();
}

Win32MainWindow::~Win32MainWindow()
{
    *alive_ = false;
    host_.reset();
}

void Win32MainWindow::show() { window_.show(); }

void Win32MainWindow::hide() { window_.hide(); }

bool Win32MainWindow::visible() const { return window_.visible(); }

void Win32MainWindow::save_state()
{
    if (!spec_.state_file) return;
    const WindowPlacement place = window_.placement();
    WindowState state;
    state.x = place.x;
    state.y = place.y;
    state.width = place.width;
    state.height = place.height;
    state.maximized = place.maximized;
    state.visible = window_.visible();
    if (Status saved = save_window_state(*spec_.state_file, spec_.context.window.label, state); !saved)
        kWindowLog.error("Could not save the window's state: {}", saved.error().full());
}

void Win32MainWindow::reload_page()
{
    if (host_) host_->reload();
}

std::string Win32MainWindow::page_address() const { return host_ ? host_->address() : std::string(); }

void Win32MainWindow::deliver(std::string_view event, std::string payload_json)
{
    if (!host_ || !host_->post_json(event_message(event, payload_json)))
        kWindowLog.debug("An event did not reach the page: {}", event);
}

WebAnswer Win32MainWindow::serve(std::string_view method, std::string_view path)
{
    SchemeAnswer scheme = spec_.server.answer(method, path);
    WebAnswer answer;
    answer.status = scheme.status;
    answer.reason = reason_phrase(scheme.status);
    answer.headers = response_headers(scheme);
    answer.body = std::move(scheme.body);
    return answer;
}

void Win32MainWindow::page_message(std::string_view text)
{
    const auto number = call_number(text);
    if (!number) {
        kWindowLog.warn("Refused a message from the page: it is no numbered call");
        return;
    }
    const std::uint64_t document = host_ ? host_->document() : 0;
    spec_.bridge.handle_message(text, [this, alive = alive_, number = *number, document](std::string envelope) {
        desktop_.post_to_main([this, alive, number, document, envelope = std::move(envelope)] {
            if (*alive && host_ && !host_->post_json_to(document, answer_message(number, envelope)))
                kWindowLog.debug("An answer did not reach the page that asked");
        });
    });
}

bool Win32MainWindow::may_navigate(std::string_view url) { return gui::may_navigate(url); }

void Win32MainWindow::new_window_requested(std::string_view url, bool user_initiated)
{
    if (!opens_outside(spec_.links, url, user_initiated)) return;
    desktop_.open_uri(std::string(url), [url = std::string(url)](const Status& opened) {
        if (!opened) kWindowLog.error("Could not open {}: {}", url, opened.error().full());
    });
}

void Win32MainWindow::web_view_failed(const WebViewUnavailable& why)
{
    // Told from the window's loop: this may come from within a completion
    // handler of the web view, where no box may open.
    desktop_.post_to_main([this, alive = alive_, why] {
        if (*alive && backend_.web_view_unavailable) backend_.web_view_unavailable(why);
    });
}

void Win32MainWindow::page_process_ended(const std::string& why)
{
    if (given_up_) return;
    if (!reloads_.allows(ReloadLimit::Clock::now())) {
        give_up_page(why);
        return;
    }
    if (spec_.events.page_process_ended) spec_.events.page_process_ended(why);
}

void Win32MainWindow::browser_process_ended()
{
    if (given_up_) return;
    const std::string why = "the web view's browser process ended";
    if (!restarts_.allows(ReloadLimit::Clock::now())) {
        give_up_page(why);
        return;
    }
    // Made again once this event has returned, as at the start; the page
    // tells what happened once it is back.
    desktop_.post_to_main([this, alive = alive_, why] {
        if (!*alive || !host_) return;
        host_->restart();
        if (spec_.events.page_process_ended) spec_.events.page_process_ended(why);
    });
}

void Win32MainWindow::give_up_page(const std::string& why)
{
    given_up_ = true;
    kWindowLog.error("The page stopped again ({}): it is not loaded again", why);
    // A new launch only shows this window again: the running copy has to go first.
    show_box("The window's page stopped again (" + why +
                 "), too often to be loaded again. The rest of Velto goes on. To get the window back, quit Velto "
                 "(Quit Velto in its tray icon's menu; with no tray icon, close Velto's window), then start it again.",
             MB_OK | MB_ICONERROR, nullptr);
}

void Win32MainWindow::page_dialog(bool confirm, const std::string& message, std::function<void(bool)> answer)
{
    show_box(message, confirm ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION,
             [answer = std::move(answer)](int button) { answer(button == IDOK); });
}

void Win32MainWindow::show_box(std::string text, UINT kind, std::function<void(int)> closed)
{
    boxes_.push_back(Box{std::move(text), kind, std::move(closed)});
    if (boxes_.size() == 1 && !showing_box_)
        desktop_.post_to_main([this, alive = alive_] {
            if (*alive) show_waiting_boxes();
        });
}

void Win32MainWindow::show_waiting_boxes()
{
    // A box's own loop may ask for another: it comes after this one, not on top.
    if (showing_box_) return;
    showing_box_ = true;
    auto alive = alive_;
    while (*alive && !boxes_.empty()) {
        Box box = std::move(boxes_.front());
        boxes_.pop_front();
        const std::wstring text = platform::win::to_wide(box.text);
        const int button = ::MessageBoxW(window_.handle(), text.c_str(), L"Velto", box.kind);
        if (!*alive) return;
        if (box.closed) box.closed(button);
    }
    showing_box_ = false;
}

std::filesystem::path Win32MainWindow::download_target(const std::string& suggested_name)
{
    // A download never replaces a file.
    return gui::download_target(desktop_.downloads_dir(), suggested_name);
}

} // namespace velto::gui::win32
