#include "win32/web_host.hpp"

#include <shlwapi.h>

#include <system_error>

#include "core/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "core/log.hpp"
#include "win32/com_callback.hpp"
#include "win32/environment_options.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

using Microsoft::WRL::ComPtr;

const std::string kLogTarget = "velto_gui";

// A text the web view allocated, taken over and freed.
std::string take_text(LPWSTR text)
{
    if (text == nullptr) return {};
    std::string converted = platform::win::lossy_utf8(text);
    ::CoTaskMemFree(text);
    return converted;
}

void log_failure(const char* what, HRESULT result)
{
    log::log(kLogTarget, log::Level::Error, "{}: {}", what, result_text(static_cast<std::int32_t>(result)));
}

// A call whose failure leaves the view usable: told in the log.
void checked(const char* what, HRESULT result)
{
    if (FAILED(result)) log_failure(what, result);
}

// The name of a kind of process of the web view, for the log.
const char* process_kind_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return "browser";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return "page";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return "page (not answering)";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return "frame's page";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED: return "utility";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED: return "sandbox helper";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED: return "GPU";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED: return "plugin";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED: return "plugin broker";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED: return "unknown";
    }
    return "unknown";
}

// The view's background before the page paints, the page's own dark one:
// no white flash.
constexpr COREWEBVIEW2_COLOR kBackground{255, 0x06, 0x08, 0x10};

} // namespace

WebHost::WebHost(const WebViewLoader& loader, HWND parent, WebHostOptions options, WebHostEvents& events)
    : loader_(loader), parent_(parent), options_(std::move(options)), events_(events)
{
    ::GetClientRect(parent_, &bounds_);
}

WebHost::~WebHost()
{
    *alive_ = false;
    if (controller_) controller_->Close();
}

void WebHost::start()
{
    // The runtime makes the folder too; made here, a folder that cannot be
    // made shows as the runtime's own failure, with its code.
    std::error_code ignored;
    std::filesystem::create_directories(options_.user_data_folder, ignored);
    auto alive = alive_;
    auto done = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, alive](HRESULT result, ICoreWebView2Environment* environment) {
            return *alive ? environment_ready(result, environment) : S_OK;
        });
    // An origin of a scheme of ours is registered with the environment.
    const auto separator = options_.origin.find("://");
    std::string scheme = separator == std::string::npos ? std::string() : options_.origin.substr(0, separator);
    if (scheme == "http" || scheme == "https") scheme.clear();
    const auto environment_options = make_environment_options(scheme, options_.origin);
    const HRESULT result = loader_.create_environment(options_.user_data_folder, environment_options.Get(), done.Get());
    if (FAILED(result)) fail(result);
}

HRESULT WebHost::environment_ready(HRESULT result, ICoreWebView2Environment* environment)
{
    if (FAILED(result) || environment == nullptr) {
        fail(FAILED(result) ? result : E_FAIL);
        return S_OK;
    }
    environment_ = environment;
    auto alive = alive_;
    auto done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, alive](HRESULT made, ICoreWebView2Controller* controller) {
            return *alive ? controller_ready(made, controller) : S_OK;
        });
    if (const HRESULT asked = environment_->CreateCoreWebView2Controller(parent_, done.Get()); FAILED(asked))
        fail(asked);
    return S_OK;
}

HRESULT WebHost::controller_ready(HRESULT result, ICoreWebView2Controller* controller)
{
    if (FAILED(result) || controller == nullptr) {
        fail(FAILED(result) ? result : E_FAIL);
        return S_OK;
    }
    controller_ = controller;
    if (const HRESULT got = controller_->get_CoreWebView2(view_.ReleaseAndGetAddressOf()); FAILED(got) || !view_) {
        fail(FAILED(got) ? got : E_FAIL);
        return S_OK;
    }
    if (!configure(*view_.Get())) return S_OK;
    ComPtr<ICoreWebView2Controller2> with_background;
    if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                              reinterpret_cast<void**>(with_background.GetAddressOf()))) &&
        with_background)
        checked("could not set the view's background", with_background->put_DefaultBackgroundColor(kBackground));
    checked("could not place the view", controller_->put_Bounds(bounds_));
    checked("could not show the view", controller_->put_IsVisible(visible_ ? TRUE : FALSE));
    // The window took the focus before the view was there to take it on.
    if (::GetFocus() == parent_) focus();
    const std::wstring start = to_wide(options_.origin + options_.start_path);
    if (const HRESULT navigated = view_->Navigate(start.c_str()); FAILED(navigated))
        log_failure("could not open the page", navigated);
    return S_OK;
}

bool WebHost::required(const char* what, HRESULT result)
{
    if (SUCCEEDED(result)) return true;
    log_failure(what, result);
    fail(result);
    return false;
}

bool WebHost::configure(ICoreWebView2& view)
{
    ComPtr<ICoreWebView2Settings> settings;
    if (!required("could not read the view's settings", view.get_Settings(&settings))) return false;
    if (settings) {
        const BOOL tools = options_.developer_tools ? TRUE : FALSE;
        const char* const setting = "could not change a setting of the view";
        checked(setting, settings->put_IsScriptEnabled(TRUE));
        checked(setting, settings->put_IsWebMessageEnabled(TRUE));
        checked(setting, settings->put_AreHostObjectsAllowed(FALSE));
        checked(setting, settings->put_IsZoomControlEnabled(FALSE));
        checked(setting, settings->put_IsStatusBarEnabled(FALSE));
        checked(setting, settings->put_AreDevToolsEnabled(tools));
        checked(setting, settings->put_AreDefaultContextMenusEnabled(tools));
        // The page's alert and confirm are the program's own boxes.
        checked(setting, settings->put_AreDefaultScriptDialogsEnabled(FALSE));
        // The browser's own keys (reload, find, print, zoom, ...): off with
        // the developer tools, when the runtime knows the setting.
        ComPtr<ICoreWebView2Settings3> keys;
        if (SUCCEEDED(
                settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(keys.GetAddressOf()))) &&
            keys)
            checked(setting, keys->put_AreBrowserAcceleratorKeysEnabled(tools));
    }

    const std::wstring script = to_wide(options_.document_script);
    auto added = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](HRESULT result, LPCWSTR /*id*/) {
            if (FAILED(result)) log_failure("could not add the bridge script to the page", result);
            return S_OK;
        });
    if (!required("could not add the bridge script to the page",
                  view.AddScriptToExecuteOnDocumentCreated(script.c_str(), added.Get())))
        return false;

    // The page is ours only through these: each one the view refuses
    // leaves it without its page, its rules or its channel.
    auto alive = alive_;
    EventRegistrationToken token{};
    const std::wstring filter = to_wide(options_.origin + "/*");
    if (!required("could not ask for the page's requests",
                  view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
        return false;
    const HRESULT requests = view.add_WebResourceRequested(
        make_callback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return *alive && args != nullptr ? answer_request(*args) : S_OK;
            })
            .Get(),
        &token);
    if (!required("could not answer the page's requests", requests)) return false;

    const HRESULT messages = view.add_WebMessageReceived(
        make_callback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (!*alive || args == nullptr) return S_OK;
                LPWSTR source = nullptr;
                args->get_Source(&source);
                const std::string from = take_text(source);
                LPWSTR message = nullptr;
                // Only text messages carry commands; the source is the
                // document that posted, so another origin is never heard.
                if (!is_own(from) || FAILED(args->TryGetWebMessageAsString(&message))) {
                    if (message != nullptr) ::CoTaskMemFree(message);
                    log::log(kLogTarget, log::Level::Warn, "message refused from {}", from);
                    return S_OK;
                }
                events_.page_message(take_text(message));
                return S_OK;
            })
            .Get(),
        &token);
    if (!required("could not hear the page's messages", messages)) return false;

    const HRESULT navigations = view.add_NavigationStarting(
        make_callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                if (!*alive || args == nullptr) return S_OK;
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                const std::string url = take_text(uri);
                if (!events_.may_navigate(url)) {
                    checked("could not refuse a navigation", args->put_Cancel(TRUE));
                    log::log(kLogTarget, log::Level::Info, "navigation refused: {}", url);
                }
                return S_OK;
            })
            .Get(),
        &token);
    if (!required("could not keep other addresses out of the view", navigations)) return false;

    // A new document from the moment it is committed: a load that started
    // but has not replaced the page yet leaves the page's calls its own.
    const HRESULT documents = view.add_ContentLoading(
        make_callback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                if (*alive) ++document_;
                return S_OK;
            })
            .Get(),
        &token);
    if (!required("could not tell the page's documents apart", documents)) return false;

    // The page needs nothing the engine grants on request (camera,
    // microphone, location, notifications, clipboard reading).
    const HRESULT permissions = view.add_PermissionRequested(
        make_callback<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                if (args != nullptr)
                    checked("could not refuse a permission", args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY));
                return S_OK;
            })
            .Get(),
        &token);
    if (!required("could not refuse the page's permission requests", permissions)) return false;

    const HRESULT dialogs = view.add_ScriptDialogOpening(
        make_callback<ICoreWebView2ScriptDialogOpeningEventHandler, IID_ICoreWebView2ScriptDialogOpeningEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                if (!*alive || args == nullptr) return S_OK;
                COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
                args->get_Kind(&kind);
                LPWSTR message = nullptr;
                args->get_Message(&message);
                const std::string text = take_text(message);
                switch (kind) {
                case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
                case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM: {
                    // Answered once the box has closed, after this handler
                    // returned: the page waits for the deferral.
                    ComPtr<ICoreWebView2Deferral> deferral;
                    if (const HRESULT deferred = args->GetDeferral(&deferral); FAILED(deferred) || !deferral) {
                        log_failure("could not wait for the user's answer to the page's dialog",
                                    FAILED(deferred) ? deferred : E_FAIL);
                        break;
                    }
                    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> pending(args);
                    events_.page_dialog(kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, text,
                                        [pending, deferral](bool accepted) {
                                            if (accepted)
                                                checked("could not answer the page's dialog", pending->Accept());
                                            checked("could not answer the page's dialog", deferral->Complete());
                                        });
                    break;
                }
                case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
                    // Only the program loads the page again.
                    args->Accept();
                    break;
                default:
                    // The page asks for no text: a prompt is cancelled.
                    log::log(kLogTarget, log::Level::Warn, "the page's prompt was cancelled: {}", text);
                    break;
                }
                return S_OK;
            })
            .Get(),
        &token);
    if (!required("could not show the page's dialogs as the program's own", dialogs)) return false;

    checked("could not hear of the view's processes",
            view.add_ProcessFailed(
                make_callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
                    [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                        if (!*alive || args == nullptr) return S_OK;
                        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                        args->get_ProcessFailedKind(&kind);
                        switch (kind) {
                        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                            // The view is gone with it; nothing reaches it any more.
                            log::log(kLogTarget, log::Level::Error, "the web view's browser process ended");
                            view_.Reset();
                            events_.browser_process_ended();
                            break;
                        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                            events_.page_process_ended("the page's process ended");
                            break;
                        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                            events_.page_process_ended("the page's process stopped answering");
                            break;
                        default:
                            // Helper processes: the runtime starts them again.
                            log::log(kLogTarget, log::Level::Warn, "the web view's {} process ended",
                                     process_kind_name(kind));
                            break;
                        }
                        return S_OK;
                    })
                    .Get(),
                &token));

    // Downloads (the snapshot text) go where the program says, without the
    // web view's own download box; a runtime without the event keeps its
    // default folder, the user's Downloads.
    ComPtr<ICoreWebView2_4> with_downloads;
    if (SUCCEEDED(view.QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(with_downloads.GetAddressOf()))) &&
        with_downloads)
        checked(
            "could not place the page's downloads",
            with_downloads->add_DownloadStarting(
                make_callback<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
                    [this, alive](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                        if (!*alive || args == nullptr) return S_OK;
                        LPWSTR proposed = nullptr;
                        if (FAILED(args->get_ResultFilePath(&proposed)) || proposed == nullptr) return S_OK;
                        const std::filesystem::path proposed_path{std::wstring(proposed)};
                        ::CoTaskMemFree(proposed);
                        const std::filesystem::path target =
                            events_.download_target(path_to_utf8(proposed_path.filename()));
                        if (target.empty()) return S_OK;
                        const std::wstring target_text = target.wstring();
                        checked("could not place a download", args->put_ResultFilePath(target_text.c_str()));
                        checked("could not place a download", args->put_Handled(TRUE));
                        log::log(kLogTarget, log::Level::Info, "download saved to {}", path_to_utf8(target));
                        return S_OK;
                    })
                    .Get(),
                &token));

    const HRESULT new_windows = view.add_NewWindowRequested(
        make_callback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
            [this, alive](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (!*alive || args == nullptr) return S_OK;
                // Never a window of ours: the program decides where the address goes.
                checked("could not keep a window from opening", args->put_Handled(TRUE));
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                BOOL user = FALSE;
                args->get_IsUserInitiated(&user);
                events_.new_window_requested(take_text(uri), user != FALSE);
                return S_OK;
            })
            .Get(),
        &token);
    return required("could not keep the page from opening windows", new_windows);
}

HRESULT WebHost::answer_request(ICoreWebView2WebResourceRequestedEventArgs& args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args.get_Request(&request)) || !request) return S_OK;
    LPWSTR uri = nullptr;
    LPWSTR method = nullptr;
    request->get_Uri(&uri);
    request->get_Method(&method);
    const std::string url = take_text(uri);
    const std::string verb = take_text(method);
    if (!is_own(url) || !environment_) return S_OK;

    const WebAnswer answer = events_.serve(verb, std::string_view(url).substr(options_.origin.size()));
    std::string headers;
    for (const auto& [name, value] : answer.headers) {
        if (!headers.empty()) headers += "\r\n";
        headers.append(name).append(": ").append(value);
    }
    ComPtr<IStream> body;
    body.Attach(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring reason = to_wide(answer.reason);
    const std::wstring header_text = to_wide(headers);
    const HRESULT made = environment_->CreateWebResourceResponse(body.Get(), answer.status, reason.c_str(),
                                                                 header_text.c_str(), &response);
    if (FAILED(made)) {
        log_failure("could not answer the page's request", made);
        return S_OK;
    }
    checked("could not answer the page's request", args.put_Response(response.Get()));
    return S_OK;
}

void WebHost::resize(const RECT& bounds)
{
    bounds_ = bounds;
    if (controller_) checked("could not fit the view to the window", controller_->put_Bounds(bounds_));
}

void WebHost::set_visible(bool visible)
{
    visible_ = visible;
    if (controller_)
        checked(visible ? "could not show the view" : "could not hide the view",
                controller_->put_IsVisible(visible ? TRUE : FALSE));
}

void WebHost::focus()
{
    if (controller_)
        checked("could not give the page the keyboard",
                controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

bool WebHost::post_json(std::string_view json)
{
    if (!view_) return false;
    const std::wstring text = to_wide(json);
    return SUCCEEDED(view_->PostWebMessageAsJson(text.c_str()));
}

bool WebHost::post_json_to(std::uint64_t document, std::string_view json)
{
    return document == document_ && post_json(json);
}

std::string WebHost::address() const
{
    if (!view_) return {};
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source))) return {};
    return take_text(source);
}

void WebHost::reload()
{
    if (!view_) return;
    const std::wstring start = to_wide(options_.origin + options_.start_path);
    if (const HRESULT navigated = view_->Navigate(start.c_str()); FAILED(navigated))
        log_failure("could not open the page", navigated);
}

void WebHost::restart()
{
    // Handlers of the old view that still arrive do nothing.
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    if (controller_) controller_->Close();
    controller_.Reset();
    view_.Reset();
    environment_.Reset();
    start();
}

void WebHost::parent_moved()
{
    if (controller_) checked("could not tell the view it moved", controller_->NotifyParentWindowPositionChanged());
}

bool WebHost::is_own(std::string_view url) const
{
    return url == options_.origin || url.starts_with(options_.origin + "/");
}

void WebHost::fail(HRESULT result)
{
    log_failure("the web view could not be made", result);
    events_.web_view_failed(unavailable_from_result(result));
}

} // namespace velto::gui::win32
