#include "win32/run.hpp"

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <optional>
#include <variant>

#include "core/log.hpp"
#include "platform/paths.hpp"
#include "velto_gui_identity.hpp"
#include "win32/app_window.hpp"
#include "win32/main_queue.hpp"
#include "win32/notification_icon.hpp"
#include "win32/program_folder.hpp"
#include "win32/runtime_notice.hpp"
#include "win32/single_instance.hpp"
#include "win32/web_host.hpp"
#include "win32/webview_loader.hpp"
#include "window/window_state.hpp"

namespace velto::gui::win32 {
namespace {

const std::string kLogTarget = "velto_gui";
// The origin the page has on every system, a scheme of ours.
constexpr const char* kPageOrigin = "velto://localhost";
constexpr const char* kWindowLabel = "main";

enum MenuItem : UINT { kShow = 1, kHide, kSettings, kQuit };

std::optional<WindowPlacement> saved_placement(const std::optional<std::filesystem::path>& file)
{
    if (!file) return std::nullopt;
    const auto state = load_window_state(*file, kWindowLabel);
    if (!state || state->width <= 0 || state->height <= 0) return std::nullopt;
    return WindowPlacement{static_cast<long>(state->x), static_cast<long>(state->y), static_cast<long>(state->width),
                           static_cast<long>(state->height), state->maximized};
}

void save_placement(const std::optional<std::filesystem::path>& file, const AppWindow& window)
{
    if (!file) return;
    const WindowPlacement place = window.placement();
    WindowState state;
    state.x = place.x;
    state.y = place.y;
    state.width = place.width;
    state.height = place.height;
    state.maximized = place.maximized;
    state.visible = window.visible();
    if (Status saved = save_window_state(*file, kWindowLabel, state); !saved)
        log::log(kLogTarget, log::Level::Error, "could not save the window's state: {}", saved.error().full());
}

// The program's side of the web view.
class PageSide : public WebHostEvents {
public:
    WebAnswer serve(std::string_view /*method*/, std::string_view /*path*/) override
    {
        WebAnswer answer;
        answer.status = 404;
        answer.reason = "Not Found";
        return answer;
    }
    void page_message(std::string_view /*text*/) override {}
    void new_window_requested(std::string_view /*url*/, bool /*user_initiated*/) override {}
    void web_view_failed(const WebViewUnavailable& why) override
    {
        show_runtime_notice(why);
        ::PostQuitMessage(kExitWebViewUnavailable);
    }
};

int run_message_loop()
{
    MSG message;
    BOOL got = 0;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

} // namespace

int run()
{
    log::init_logging("velto");
    // The web view and the shell's calls need a single-threaded apartment on
    // the window's thread.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 1;

    // Filled once the window exists; a launch handed over before that finds
    // the window shown anyway.
    AppWindow* window_for_launches = nullptr;
    auto instance = SingleInstance::claim(identity::kIdentifier, this_launch(), [&](const LaterLaunch&) {
        if (window_for_launches != nullptr) window_for_launches->show();
    });
    if (!instance) return 0;

    auto loaded = WebViewLoader::load(program_folder());
    if (const auto* why = std::get_if<WebViewUnavailable>(&loaded)) {
        show_runtime_notice(*why);
        return kExitWebViewUnavailable;
    }
    const auto& loader = std::get<std::unique_ptr<WebViewLoader>>(loaded);
    auto version = loader->runtime_version();
    if (const auto* why = std::get_if<WebViewUnavailable>(&version)) {
        show_runtime_notice(*why);
        return kExitWebViewUnavailable;
    }
    log::log(kLogTarget, log::Level::Info, "web view runtime {}", std::get<std::string>(version));

    MainQueue main_queue;
    const auto state_file = window_state_path(identity::kIdentifier);
    std::unique_ptr<WebHost> host;
    std::unique_ptr<NotificationIcon> tray;
    AppWindowSpec spec{identity::kWindowTitle,    identity::kWindowWidth,     identity::kWindowHeight,
                       identity::kWindowMinWidth, identity::kWindowMinHeight, saved_placement(state_file)};
    AppWindow window(spec, AppWindowEvents{[&] {
                                               // Closed to the tray only while the tray shows the icon that brings it
                                               // back.
                                               if (!tray || !tray->shown()) return false;
                                               window.hide();
                                               return true;
                                           },
                                           nullptr,
                                           [&](const RECT& client) {
                                               if (host) host->resize(client);
                                           },
                                           [&] {
                                               if (host) host->focus();
                                           }});
    window_for_launches = &window;

    PageSide page;
    WebHostOptions options;
    if (auto local = platform::user_state_dir()) options.user_data_folder = *local / identity::kIdentifier / "WebView2";
    options.origin = kPageOrigin;
    options.start_path = "/index.html";
#ifdef NDEBUG
    options.developer_tools = false;
#else
    options.developer_tools = true;
#endif
    host = std::make_unique<WebHost>(*loader, window.handle(), options, page);
    host->start();

    tray = std::make_unique<NotificationIcon>("Velto \u2014 system monitor",
                                              std::vector<NotificationMenuItem>{{kShow, "Show window"},
                                                                                {kHide, "Hide window"},
                                                                                {0, ""},
                                                                                {kSettings, "Settings"},
                                                                                {0, ""},
                                                                                {kQuit, "Quit Velto"}},
                                              NotificationHandlers{[&] { window.show(); },
                                                                   [&](UINT item) {
                                                                       if (item == kShow) window.show();
                                                                       if (item == kHide) window.hide();
                                                                       if (item == kQuit) ::PostQuitMessage(0);
                                                                   }});

    const int status = run_message_loop();
    save_placement(state_file, window);
    main_queue.close();
    tray.reset();
    host.reset();
    ::CoUninitialize();
    return status;
}

} // namespace velto::gui::win32
