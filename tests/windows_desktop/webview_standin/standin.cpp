// A stand-in of the web view for the tests, loaded by velto-gui.exe as
// WebView2Loader.dll from its folder (wine has no web view runtime). It
// implements the interfaces the program uses and plays a scripted page:
//
// - everything the program does to it is recorded in standin-log.txt beside
//   it, one "kind<TAB>text" line each (settings, the document script, request
//   filters, each answer to a request with its body in
//   standin-response-<n>.txt, every message posted to the page, navigations
//   allowed and refused, new windows, bounds, visibility, focus, close), and
//   the program's calls of the shell's opener, with any made inside one of
//   its handlers (shell_watch.hpp);
// - once the first page has loaded, it runs standin-script.txt beside it,
//   one step a line, where "$TOKEN" stands for the token the document script
//   carries ("token":"...") and <who> is "user" or "script":
//     post <text>               the page posts a text message
//     post-from <uri> <text>    a document of another address posts one
//     wait <text>               until a message to the page holds <text>
//     wait-document <n>         until the n-th document has loaded (a
//                               page loaded again asks only from then on)
//     new-window <who> <uri>    a link asks for a new window
//     navigate <who> <uri>      the page goes to another address
//     reload                    the page is loaded again
//     process-failed <kind>     a process of the view fails; <kind> is the
//                               number of the failure's kind in the SDK; the
//                               browser process's end closes the view
//     request <uri>             the page asks for a font of <uri>
//     permission <kind>         the page asks for a permission, by the
//                               number of its kind in the SDK
//     dialog <kind> <text>      the page opens alert, confirm or prompt
//   and records "script-done" after the last step; a view made after the
//   first does not play it again. A first line "environment-fails <hex>"
//   makes the environment fail with that result; a line "refuse <name>"
//   makes add_<name> (an event) or <name> (AddWebResourceRequestedFilter,
//   put_Bounds, put_IsVisible) answer E_NOTIMPL, as a runtime without it or
//   a failing one would. A handler the program cannot add (add_<event>)
//   answers E_NOTIMPL; one the program adds is recorded as
//   "handler<TAB><event>".
//
// As the runtime, it raises its events from work of its own posted to the
// window's thread, never inside the program's call that caused them; a
// navigation's document is committed (ContentLoading) in later work than
// its start, so the old document may still post in between. It runs one
// handler at a time: its work that a message loop inside one of the
// program's handlers dispatches is held until the handler returns and
// recorded as "reentered<TAB><handler>". The answer to a script dialog, a
// permission request, a new window or a download is read when the handler
// returns or, once the handler took the event's deferral, when that is
// completed; the page waits meanwhile ("dialog<TAB><kind> deferred",
// "permission<TAB>deferred", ...), and a change made after it was read
// counts for nothing ("answer-too-late<TAB><what>"). The focus moved to the view goes to a child window of the
// parent's ("focus<TAB><reason>").
#include <windows.h>

#include <objbase.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "WebView2.h"
#include "shell_watch.hpp"
#include "standin_support.hpp"
#include "webview2_stubs.hpp"

namespace velto::standin {
namespace {

using Microsoft::WRL::ComPtr;

std::string bool_text(BOOL value) { return value ? "1" : "0"; }

constexpr const wchar_t* kViewWindowClass = L"VeltoWebViewStandinView";

// Handlers added with add_<event>, in order, removable by their token.
template <class Handler>
class Handlers {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token)
    {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = ++last_;
        list_.emplace_back(last_, handler);
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token)
    {
        std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    template <class... Args>
    void raise(const char* name, Args... args)
    {
        const auto copy = list_;
        for (const auto& entry : copy) {
            HandlerCall call(name);
            entry.second->Invoke(args...);
        }
    }

private:
    std::int64_t last_ = 0;
    std::vector<std::pair<std::int64_t, ComPtr<Handler>>> list_;
};

// Whether the script has the line "refuse <name>".
bool refused(std::string_view name)
{
    std::ifstream in(own_folder() / "standin-script.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "refuse " + std::string(name)) {
            record("refused", name);
            return true;
        }
    }
    return false;
}

std::string read_stream(IStream* stream)
{
    std::string body;
    if (stream == nullptr) return body;
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[65536];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    return body;
}

class ResponseHeaders final : public Com<StubICoreWebView2HttpResponseHeaders, IID_ICoreWebView2HttpResponseHeaders> {
public:
    explicit ResponseHeaders(std::wstring text) : text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override
    {
        if (!text_.empty()) text_ += L"\r\n";
        text_ += std::wstring(name) + L": " + value;
        return S_OK;
    }
    const std::wstring& text() const { return text_; }

private:
    std::wstring text_;
};

class Response final : public Com<StubICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : content_(content), status_(status), reason_(std::move(reason))
    {
        headers_.Attach(new ResponseHeaders(std::move(headers)));
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override
    {
        *content = content_.Get();
        if (*content != nullptr) (*content)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override
    {
        *headers = headers_.Get();
        (*headers)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override
    {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override
    {
        *reason = task_text(reason_);
        return S_OK;
    }
    std::string describe() const
    {
        return std::to_string(status_) + "\t" + utf8(reason_) + "\t" + utf8(headers_->text());
    }
    std::string body() const { return read_stream(content_.Get()); }

private:
    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    ComPtr<ResponseHeaders> headers_;
};

class Request final : public Com<StubICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override
    {
        *method = task_text(L"GET");
        return S_OK;
    }

private:
    std::wstring uri_;
};

class RequestArgs final
    : public Com<StubICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    RequestArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) : context_(context)
    {
        request_.Attach(new Request(std::move(uri)));
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override
    {
        *request = request_.Get();
        (*request)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override
    {
        response_ = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override
    {
        *response = response_.Get();
        if (*response != nullptr) (*response)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override
    {
        *context = context_;
        return S_OK;
    }
    // Only answers the stand-in's own environment made can be read back.
    Response* response() const { return static_cast<Response*>(response_.Get()); }

private:
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComPtr<ICoreWebView2WebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs final
    : public Com<StubICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        *source = task_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        *text = task_text(text_);
        return S_OK;
    }

private:
    std::wstring source_;
    std::wstring text_;
};

class NavigationArgs final
    : public Com<StubICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationArgs(std::wstring uri, bool user, UINT64 id) : uri_(std::move(uri)), user_(user), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override
    {
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override
    {
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override
    {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override
    {
        cancel_ = cancel;
        return S_OK;
    }
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::wstring uri_;
    bool user_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

// A navigation's new document has been committed: its content starts loading.
class ContentLoadingArgs final
    : public Com<StubICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override
    {
        *error = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        *id = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

// An event's deferral: the runtime reads what the handler set on the
// event's arguments when the handler returns, or, once it took a deferral,
// when that is completed (once).
class Deferral final : public Com<StubICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
    HRESULT STDMETHODCALLTYPE Complete() override
    {
        if (!completed_) {
            record("deferral-completed-again");
            return E_UNEXPECTED;
        }
        std::exchange(completed_, nullptr)();
        return S_OK;
    }

private:
    std::function<void()> completed_;
};

// An event's arguments that offer a deferral: what the handler set on them
// is read when the handler returns or, once it took the deferral, when that
// is completed; a change after that counts for nothing.
template <class Base>
class Deferrable : public Base {
public:
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        if (deferral == nullptr) return E_POINTER;
        if (read_ || deferred_) return E_UNEXPECTED;
        deferred_ = true;
        ComPtr<Deferrable> self(this);
        *deferral = new Deferral([self] { self->read(); });
        return S_OK;
    }
    // Runs once the runtime has read the answer.
    void on_read(std::function<void()> then) { then_ = std::move(then); }
    // The handler returned.
    void returned()
    {
        if (!deferred_) read();
    }
    bool settled() const { return read_; }

protected:
    // Whether a change the handler makes now still counts (recorded when not).
    bool open(const char* change) const
    {
        if (read_) record("answer-too-late", change);
        return !read_;
    }

private:
    void read()
    {
        read_ = true;
        if (then_) std::exchange(then_, nullptr)();
    }

    bool deferred_ = false;
    bool read_ = false;
    std::function<void()> then_;
};

class NewWindowArgs final
    : public Deferrable<
          Com<StubICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs>> {
public:
    NewWindowArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override
    {
        *user = user_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        if (open("Handled")) handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override
    {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override
    {
        if (open("NewWindow")) new_window_ = window != nullptr;
        return S_OK;
    }
    std::string outcome() const
    {
        return std::string("handled=") + bool_text(handled_) + " new-window=" + (new_window_ ? "1" : "0");
    }

private:
    std::wstring uri_;
    bool user_;
    BOOL handled_ = FALSE;
    bool new_window_ = false;
};

class Settings final : public Com<StubICoreWebView2Settings3, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                  IID_ICoreWebView2Settings3> {
public:
#define VELTO_STANDIN_SETTING(Name, field, initial)                                                                    \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override                                                         \
    {                                                                                                                  \
        *value = field;                                                                                                \
        return S_OK;                                                                                                   \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override                                                          \
    {                                                                                                                  \
        field = value;                                                                                                 \
        record("setting", #Name " " + bool_text(value));                                                               \
        return S_OK;                                                                                                   \
    }                                                                                                                  \
    BOOL field = initial;
    // The runtime's defaults.
    VELTO_STANDIN_SETTING(IsScriptEnabled, script_, TRUE)
    VELTO_STANDIN_SETTING(IsWebMessageEnabled, web_message_, TRUE)
    VELTO_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, dialogs_, TRUE)
    VELTO_STANDIN_SETTING(IsStatusBarEnabled, status_bar_, TRUE)
    VELTO_STANDIN_SETTING(AreDevToolsEnabled, dev_tools_, TRUE)
    VELTO_STANDIN_SETTING(AreDefaultContextMenusEnabled, context_menus_, TRUE)
    VELTO_STANDIN_SETTING(AreHostObjectsAllowed, host_objects_, TRUE)
    VELTO_STANDIN_SETTING(IsZoomControlEnabled, zoom_, TRUE)
    VELTO_STANDIN_SETTING(IsBuiltInErrorPageEnabled, error_page_, TRUE)
    VELTO_STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, accelerator_keys_, TRUE)
#undef VELTO_STANDIN_SETTING
};

// A process of the view that failed, by its kind.
class ProcessFailedArgs final
    : public Com<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// A download the page started, with the path the runtime proposes.
class DownloadArgs final
    : public Deferrable<Com<StubICoreWebView2DownloadStartingEventArgs, IID_ICoreWebView2DownloadStartingEventArgs>> {
public:
    explicit DownloadArgs(std::wstring path) : path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override
    {
        *path = task_text(path_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override
    {
        if (open("ResultFilePath")) path_ = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override
    {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        if (open("Handled")) handled_ = handled;
        return S_OK;
    }
    std::string outcome() const { return utf8(path_) + "\thandled=" + bool_text(handled_); }

private:
    std::wstring path_;
    BOOL handled_ = FALSE;
};

class PermissionArgs final
    : public Deferrable<
          Com<StubICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs>> {
public:
    PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override
    {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override
    {
        *user = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override
    {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override
    {
        if (open("State")) state_ = state;
        return S_OK;
    }
    // The runtime's default state asks the user.
    std::string outcome() const
    {
        switch (state_) {
        case COREWEBVIEW2_PERMISSION_STATE_DENY: return "deny";
        case COREWEBVIEW2_PERMISSION_STATE_ALLOW: return "allow";
        default: return "ask";
        }
    }

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A script dialog's arguments: the answer (Accept) counts only until the
// runtime read it, when the handler returned or its deferral completed.
class DialogArgs final
    : public Deferrable<
          Com<StubICoreWebView2ScriptDialogOpeningEventArgs, IID_ICoreWebView2ScriptDialogOpeningEventArgs>> {
public:
    DialogArgs(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message)
        : uri_(std::move(uri)), kind_(kind), message_(std::move(message))
    {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override
    {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override
    {
        *message = task_text(message_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Accept() override
    {
        if (open("Accept")) accepted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override
    {
        *text = task_text(L"");
        return S_OK;
    }
    std::string outcome() const { return std::string("accepted=") + (accepted_ ? "1" : "0"); }

private:
    std::wstring uri_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring message_;
    bool accepted_ = false;
};

// The script, one for this loaded copy: a view made again (after its
// browser process ended) goes on where the last one stopped.
struct Script {
    bool read = false;
    std::vector<std::string> steps;
    std::size_t next = 0;
    bool done = false;
};
Script script;

class WebView final : public Com<StubICoreWebView2_4, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                                 IID_ICoreWebView2_4> {
public:
    WebView() { settings_.Attach(new Settings()); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        *settings = settings_.Get();
        (*settings)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override
    {
        *uri = task_text(document_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR source, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override
    {
        scripts_.emplace_back(source);
        record("script", utf8(source));
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
        const std::wstring id = std::to_wstring(scripts_.size());
        if (handler)
            later([handler, id] {
                HandlerCall call("AddScriptToExecuteOnDocumentCreated");
                handler->Invoke(S_OK, id.c_str());
            });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        if (refused("AddWebResourceRequestedFilter")) return E_NOTIMPL;
        filters_.emplace_back(uri);
        record("filter", utf8(uri) + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        record("navigate", utf8(uri));
        ComPtr<WebView> self(this);
        const std::wstring address = uri;
        later([self, address] { self->load(address, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override { return posted("post", json); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override { return posted("post-string", text); }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR source, ICoreWebView2ExecuteScriptCompletedHandler* done) override
    {
        record("execute", utf8(source));
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
        if (handler)
            later([handler] {
                HandlerCall call("ExecuteScript");
                handler->Invoke(S_OK, L"null");
            });
        return S_OK;
    }

#define VELTO_STANDIN_EVENT(Name, Handler, list)                                                                       \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override                     \
    {                                                                                                                  \
        if (refused(#Name)) return E_NOTIMPL;                                                                          \
        record("handler", #Name);                                                                                      \
        return list.add(handler, token);                                                                               \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return list.remove(token); }
    VELTO_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, requested_)
    VELTO_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages_)
    VELTO_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigations_)
    VELTO_STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
    VELTO_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_windows_)
    VELTO_STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloads_)
    VELTO_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failures_)
    VELTO_STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permissions_)
    VELTO_STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, dialogs_)
#undef VELTO_STANDIN_EVENT

    void close() { closed_ = true; }

private:
    HRESULT posted(std::string_view kind, LPCWSTR text)
    {
        if (closed_) return E_UNEXPECTED;
        posts_.push_back(utf8(text));
        record(kind, posts_.back());
        if (waiting_) later([self = ComPtr<WebView>(this)] { self->run_script(); });
        return S_OK;
    }

    bool filtered(const std::wstring& uri) const
    {
        for (const auto& filter : filters_) {
            const bool wildcard = !filter.empty() && filter.back() == L'*';
            const std::wstring head = wildcard ? filter.substr(0, filter.size() - 1) : filter;
            if (wildcard ? uri.compare(0, head.size(), head) == 0 : uri == head) return true;
        }
        return false;
    }

    // A load of `uri`: the navigation starts; the request for it and the
    // new document come later, and until then the old document still
    // shows and may still post.
    void load(const std::wstring& uri, bool user)
    {
        if (closed_) return;
        const UINT64 id = ++navigation_ids_;
        ComPtr<NavigationArgs> navigation;
        navigation.Attach(new NavigationArgs(uri, user, id));
        navigations_.raise("NavigationStarting", static_cast<ICoreWebView2*>(this), navigation.Get());
        if (navigation->cancelled()) {
            record("navigation-refused", utf8(uri));
            return;
        }
        record("navigation", utf8(uri));
        later([self = ComPtr<WebView>(this), uri, id] { self->commit(uri, id); });
    }

    void commit(const std::wstring& uri, UINT64 id)
    {
        if (closed_) return;
        if (!filtered(uri)) {
            record("unfiltered", utf8(uri));
            return;
        }
        if (!answered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) return;
        document_ = uri;
        ++documents_;
        ComPtr<ContentLoadingArgs> loading;
        loading.Attach(new ContentLoadingArgs(id));
        content_loading_.raise("ContentLoading", static_cast<ICoreWebView2*>(this), loading.Get());
        record("document", utf8(uri));
        if (!script.read) {
            script.read = true;
            read_script();
        }
        if (!playing_) {
            playing_ = true;
            later([self = ComPtr<WebView>(this)] { self->run_script(); });
        } else if (waiting_) {
            later([self = ComPtr<WebView>(this)] { self->run_script(); });
        }
    }

    // The program's answer to a request of `uri`, recorded with its body.
    bool answered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    {
        ComPtr<RequestArgs> request;
        request.Attach(new RequestArgs(uri, context));
        requested_.raise("WebResourceRequested", static_cast<ICoreWebView2*>(this), request.Get());
        const Response* response = request->response();
        if (response == nullptr) {
            record("no-response", utf8(uri));
            return false;
        }
        ++responses_;
        std::ofstream(own_folder() / ("standin-response-" + std::to_string(responses_) + ".txt"), std::ios::binary)
            << response->body();
        record("response", std::to_string(responses_) + "\t" + response->describe());
        return true;
    }

    void read_script()
    {
        std::ifstream in(own_folder() / "standin-script.txt");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.rfind("environment-fails", 0) != 0 && line.rfind("refuse ", 0) != 0)
                script.steps.push_back(line);
        }
    }

    std::string token() const
    {
        constexpr std::string_view key = "\"token\":\"";
        for (const auto& added : scripts_) {
            const std::string text = utf8(added);
            const auto at = text.find(key);
            if (at == std::string::npos) continue;
            const auto end = text.find('"', at + key.size());
            return text.substr(at + key.size(), end - at - key.size());
        }
        return {};
    }

    std::string with_token(std::string text) const
    {
        const std::string value = token();
        for (auto at = text.find("$TOKEN"); at != std::string::npos; at = text.find("$TOKEN", at + value.size()))
            text.replace(at, 6, value);
        return text;
    }

    void page_posts(const std::wstring& source, const std::string& text)
    {
        record("page-posts", text);
        ComPtr<MessageArgs> args;
        args.Attach(new MessageArgs(source, wide(text)));
        messages_.raise("WebMessageReceived", static_cast<ICoreWebView2*>(this), args.Get());
    }

    // Runs steps until one has to wait or the script ends.
    // Raises an event whose answer the page waits for: true when the
    // handler answered as it returned (then `recorded` has run); else the
    // script goes on once its deferral is completed ("<what> deferred").
    template <class List, class Args>
    bool raise_for_answer(List& list, const char* event, const ComPtr<Args>& args, const std::string& what,
                          std::function<void()> recorded)
    {
        const ComPtr<WebView> self(this);
        args->on_read([self, recorded] {
            recorded();
            if (!self->answer_open_) return;
            self->answer_open_ = false;
            later([self] { self->run_script(); });
        });
        list.raise(event, static_cast<ICoreWebView2*>(this), args.Get());
        args->returned();
        if (args->settled()) return true;
        answer_open_ = true;
        record(what.substr(0, what.find(' ')),
               what.find(' ') == std::string::npos ? "deferred" : what.substr(what.find(' ') + 1) + " deferred");
        return false;
    }

    void run_script()
    {
        if (answer_open_) return;
        waiting_ = false;
        while (!closed_ && script.next < script.steps.size()) {
            const std::string step = script.steps[script.next];
            const auto space = step.find(' ');
            const std::string verb = step.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
            const auto split = rest.find(' ');
            const std::string first = rest.substr(0, split);
            const std::string second = split == std::string::npos ? "" : rest.substr(split + 1);
            if (verb == "wait") {
                bool seen = false;
                for (const auto& post : posts_) seen = seen || post.find(with_token(rest)) != std::string::npos;
                if (!seen) {
                    waiting_ = true;
                    return;
                }
            } else if (verb == "wait-document") {
                if (documents_ < std::stoul(rest)) {
                    waiting_ = true;
                    return;
                }
            } else if (verb == "post") {
                page_posts(document_, with_token(rest));
            } else if (verb == "post-from") {
                page_posts(wide(first), with_token(second));
            } else if (verb == "new-window") {
                ComPtr<NewWindowArgs> args;
                args.Attach(new NewWindowArgs(wide(second), first == "user"));
                const NewWindowArgs* read = args.Get();
                if (!raise_for_answer(new_windows_, "NewWindowRequested", args, "new-window",
                                      [second, read] { record("new-window", second + "\t" + read->outcome()); })) {
                    ++script.next;
                    return;
                }
            } else if (verb == "download") {
                ComPtr<DownloadArgs> args;
                args.Attach(new DownloadArgs(wide(rest)));
                const DownloadArgs* read = args.Get();
                if (!raise_for_answer(downloads_, "DownloadStarting", args, "download",
                                      [read] { record("download", read->outcome()); })) {
                    ++script.next;
                    return;
                }
            } else if (verb == "navigate") {
                load(wide(second), first == "user");
            } else if (verb == "reload") {
                load(document_, false);
            } else if (verb == "process-failed") {
                const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(rest));
                ComPtr<ProcessFailedArgs> args;
                args.Attach(new ProcessFailedArgs(kind));
                record("process-failed", rest);
                // The view goes with the browser process: nothing reaches it any more.
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) closed_ = true;
                failures_.raise("ProcessFailed", static_cast<ICoreWebView2*>(this), args.Get());
            } else if (verb == "request") {
                if (filtered(wide(rest)))
                    answered(wide(rest), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT);
                else
                    record("unfiltered", rest);
            } else if (verb == "permission") {
                ComPtr<PermissionArgs> args;
                args.Attach(new PermissionArgs(document_, static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::stoi(rest))));
                const PermissionArgs* read = args.Get();
                if (!raise_for_answer(permissions_, "PermissionRequested", args, "permission",
                                      [rest, read] { record("permission", rest + " " + read->outcome()); })) {
                    ++script.next;
                    return;
                }
            } else if (verb == "dialog") {
                const auto kind = first == "alert"     ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT
                                  : first == "confirm" ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM
                                                       : COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
                // The runtime's own box, unless the program turned it off.
                if (settings_->dialogs_) {
                    record("dialog", first + " runtime");
                } else {
                    ComPtr<DialogArgs> args;
                    args.Attach(new DialogArgs(document_, kind, wide(second)));
                    const DialogArgs* read = args.Get();
                    if (!raise_for_answer(dialogs_, "ScriptDialogOpening", args, "dialog " + first,
                                          [first, read] { record("dialog", first + " " + read->outcome()); })) {
                        ++script.next;
                        return;
                    }
                }
            } else {
                record("script-error", step);
            }
            ++script.next;
        }
        if (!closed_ && script.next == script.steps.size() && !script.done) {
            script.done = true;
            record("script-done");
        }
    }

    ComPtr<Settings> settings_;
    std::vector<std::wstring> scripts_;
    std::vector<std::wstring> filters_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> requested_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigations_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
    Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failures_;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permissions_;
    Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> dialogs_;
    std::wstring document_;
    std::vector<std::string> posts_;
    int responses_ = 0;
    bool waiting_ = false;
    std::size_t documents_ = 0;
    UINT64 navigation_ids_ = 0;
    bool playing_ = false;
    bool closed_ = false;
    bool answer_open_ = false;
};

class Controller final
    : public Com<StubICoreWebView2Controller2, IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2> {
public:
    // The view's own window in the parent's client area, as the runtime's
    // is: it takes the keyboard when the program moves the focus to the view.
    explicit Controller(HWND parent)
    {
        view_.Attach(new WebView());
        WNDCLASSW type{};
        type.lpfnWndProc = ::DefWindowProcW;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = kViewWindowClass;
        ::RegisterClassW(&type);
        window_ = ::CreateWindowExW(0, kViewWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                    type.hInstance, nullptr);
    }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override
    {
        *view = view_.Get();
        (*view)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override
    {
        *bounds = bounds_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override
    {
        if (refused("put_Bounds")) return E_NOTIMPL;
        bounds_ = bounds;
        ::MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
        record("bounds", std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
                             std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override
    {
        *visible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override
    {
        if (refused("put_IsVisible")) return E_NOTIMPL;
        visible_ = visible;
        ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
        record("visible", bool_text(visible));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override
    {
        record("focus", reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "programmatic"
                        : reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT       ? "next"
                                                                              : "previous");
        ::SetFocus(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override
    {
        record("parent-moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override
    {
        record("background", std::to_string(colour.A) + " " + std::to_string(colour.R) + " " +
                                 std::to_string(colour.G) + " " + std::to_string(colour.B));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        view_->close();
        if (window_ != nullptr) ::DestroyWindow(std::exchange(window_, nullptr));
        record("closed");
        return S_OK;
    }

private:
    ComPtr<WebView> view_;
    HWND window_ = nullptr;
    RECT bounds_{};
    BOOL visible_ = TRUE;
};

class Environment final : public Com<StubICoreWebView2Environment, IID_ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override
    {
        if (done == nullptr) return E_POINTER;
        record("controller", ::IsWindow(parent) ? "window" : "no-window");
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
        later([handler, parent] {
            ComPtr<Controller> controller;
            controller.Attach(new Controller(parent));
            HandlerCall call("CreateCoreWebView2Controller");
            handler->Invoke(S_OK, controller.Get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override
    {
        *response = new Response(content, status, reason == nullptr ? L"" : reason, headers == nullptr ? L"" : headers);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        *version = task_text(L"0.0.0.0 stand-in");
        return S_OK;
    }
};

// What the program asked of the environment: the runtime version its SDK
// was made for, and its own address schemes.
void record_options(ICoreWebView2EnvironmentOptions* options)
{
    if (options == nullptr) return;
    LPWSTR target = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target)) && target != nullptr) {
        record("target-version", utf8(target));
        ::CoTaskMemFree(target);
    }
    ComPtr<ICoreWebView2EnvironmentOptions4> with_schemes;
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                       reinterpret_cast<void**>(with_schemes.GetAddressOf()))))
        return;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    if (FAILED(with_schemes->GetCustomSchemeRegistrations(&count, &schemes))) return;
    for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        BOOL secure = FALSE;
        BOOL authority = FALSE;
        UINT32 origin_count = 0;
        LPWSTR* origins = nullptr;
        schemes[i]->get_SchemeName(&name);
        schemes[i]->get_TreatAsSecure(&secure);
        schemes[i]->get_HasAuthorityComponent(&authority);
        schemes[i]->GetAllowedOrigins(&origin_count, &origins);
        std::string text = (name != nullptr ? utf8(name) : std::string()) + " secure=" + bool_text(secure) +
                           " authority=" + bool_text(authority) + " origins=";
        for (UINT32 j = 0; j < origin_count; ++j) {
            text += (j > 0 ? "," : "") + utf8(origins[j]);
            ::CoTaskMemFree(origins[j]);
        }
        record("scheme", text);
        ::CoTaskMemFree(origins);
        ::CoTaskMemFree(name);
        schemes[i]->Release();
    }
    ::CoTaskMemFree(static_cast<void*>(schemes));
}

// "environment-fails <hex>" on the script's first line, or S_OK.
HRESULT scripted_environment_result()
{
    std::ifstream in(own_folder() / "standin-script.txt");
    std::string verb;
    std::string code;
    in >> verb >> code;
    if (verb != "environment-fails") return S_OK;
    return static_cast<HRESULT>(std::stoul(code, nullptr, 16));
}

} // namespace
} // namespace velto::standin

using namespace velto::standin;

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR /*browser_folder*/, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)
{
    if (done == nullptr) return E_POINTER;
    set_window_thread(::GetCurrentThreadId());
    watch_shell_calls();
    record("environment", user_data_folder == nullptr ? "" : utf8(user_data_folder));
    record_options(options);
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
    const HRESULT result = scripted_environment_result();
    later([handler, result] {
        HandlerCall call("CreateCoreWebView2Environment");
        if (FAILED(result)) {
            handler->Invoke(result, nullptr);
            return;
        }
        ComPtr<Environment> environment;
        environment.Attach(new Environment());
        handler->Invoke(S_OK, environment.Get());
    });
    return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)
{
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, done);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR /*browser_folder*/, LPWSTR* version)
{
    if (version == nullptr) return E_POINTER;
    *version = task_text(L"0.0.0.0 stand-in");
    return S_OK;
}

} // extern "C"
