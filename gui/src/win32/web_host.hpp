#pragma once
// The web view in a window: made in the background by the runtime, it shows
// the page of one fixed origin of ours, which the program answers itself for
// every request; the page and the program talk through the web view's message
// channel; nothing loads in the view that the program refuses, and a link
// that asks for a new window is handed to the program, never opened as one.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "WebView2.h"
#include "win32/webview_loader.hpp"

namespace velto::gui::win32 {

// The program's answer to one request of the page's origin.
struct WebAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What the host asks of the program; called on the window's thread, from
// within the web view's handlers, which run one at a time: nothing here may
// run a message loop of its own (a message box, a dialog); what needs one is
// done from the window's own loop once the call has returned.
class WebHostEvents {
public:
    virtual ~WebHostEvents() = default;
    // A request for `path` (with its query) on the page's origin.
    virtual WebAnswer serve(std::string_view method, std::string_view path) = 0;
    // A message the page posted (only from the page's own origin).
    virtual void page_message(std::string_view text) = 0;
    // Whether `url` may load in the view; the host cancels what may not.
    virtual bool may_navigate(std::string_view url) = 0;
    // A link or script asked for a new window with this address.
    virtual void new_window_requested(std::string_view url, bool user_initiated) = 0;
    // The web view could not be made; the host does nothing more.
    virtual void web_view_failed(const WebViewUnavailable& why) = 0;
    // The process that draws the page ended; `why` says how, in a few words.
    virtual void page_process_ended(const std::string& /*why*/) {}
    // The runtime's browser process ended, and the view with it: the host
    // makes it again once restart() is called (not from within this call).
    virtual void browser_process_ended() {}
    // The page's alert (`confirm` false) or confirm, which waits for
    // `answer`: true when the user accepted (OK), false for a cancel. It may
    // be called after this call returned, once, on the window's thread.
    virtual void page_dialog(bool /*confirm*/, const std::string& /*message*/, std::function<void(bool)> answer)
    {
        answer(false);
    }
    // Where a download the page starts is saved, for the name the web view
    // suggests; empty: where the web view would put it.
    virtual std::filesystem::path download_target(const std::string& /*suggested_name*/) { return {}; }
};

struct WebHostOptions {
    std::filesystem::path user_data_folder;
    std::string origin;          // scheme and host, no slash at the end
    std::string start_path;      // "/index.html"
    std::string document_script; // run before the page's own scripts, in its top frame
    bool developer_tools = false;
};

class WebHost {
public:
    WebHost(const WebViewLoader& loader, HWND parent, WebHostOptions options, WebHostEvents& events);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Starts making the web view; it shows the page when it is ready.
    void start();
    // The view fills `bounds` of the parent's client area.
    void resize(const RECT& bounds);
    void set_visible(bool visible);
    void focus();
    // Hands the page one JSON value through the message channel; false while
    // there is no web view.
    bool post_json(std::string_view json);
    // The document the view shows, counted from 1: each document the view
    // commits (its content starts loading) is a new one; until then the one
    // before it still shows and may still call.
    std::uint64_t document() const { return document_; }
    // As post_json, while the view still shows `document`: an answer goes to
    // the page that asked or nowhere, never to one loaded after it (whose
    // calls are numbered from 1 again).
    bool post_json_to(std::uint64_t document, std::string_view json);
    // Whether `url` belongs to the page's origin.
    bool is_own(std::string_view url) const;
    // The address the view shows now; empty before it shows anything.
    std::string address() const;
    // Loads the start page again.
    void reload();
    // Makes the view again, as start() did, after its browser process ended.
    void restart();
    // The parent window moved: the view's popups (a <select>'s list) open
    // where it is now.
    void parent_moved();

private:
    HRESULT environment_ready(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controller_ready(HRESULT result, ICoreWebView2Controller* controller);
    bool configure(ICoreWebView2& view);
    // Whether a call that keeps the view within its rules succeeded; when it
    // failed, the view is given up.
    bool required(const char* what, HRESULT result);
    HRESULT answer_request(ICoreWebView2WebResourceRequestedEventArgs& args);
    void fail(HRESULT result);

    const WebViewLoader& loader_;
    HWND parent_;
    WebHostOptions options_;
    WebHostEvents& events_;
    RECT bounds_{};
    bool visible_ = true;
    std::uint64_t document_ = 0;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
    Microsoft::WRL::ComPtr<ICoreWebView2> view_;
    // Set when the host goes, so that a handler the runtime still calls does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velto::gui::win32
