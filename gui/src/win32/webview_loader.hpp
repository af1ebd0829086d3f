#pragma once
// The web view's loader, WebView2Loader.dll, taken from the program's own
// folder (never from the search path), and the runtime it finds.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "WebView2.h"

namespace velto::gui::win32 {

// Why the web view cannot run; `detail` is the system's message with its code.
struct WebViewUnavailable {
    enum class Cause {
        loader_missing,  // WebView2Loader.dll could not be loaded from the program's folder
        runtime_missing, // the loader finds no runtime installed
        runtime_failed,  // a runtime is there but could not be asked or started
    };
    Cause cause = Cause::runtime_missing;
    std::string detail;
};

class WebViewLoader {
public:
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
        PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

    // The loader from `folder`, or why it cannot be had.
    static std::variant<std::unique_ptr<WebViewLoader>, WebViewUnavailable> load(const std::filesystem::path& folder);

    ~WebViewLoader();
    WebViewLoader(const WebViewLoader&) = delete;
    WebViewLoader& operator=(const WebViewLoader&) = delete;

    // The installed runtime's version text, or why there is none to use.
    std::variant<std::string, WebViewUnavailable> runtime_version() const;

    // Starts making an environment whose profile lives in `user_data_folder`.
    HRESULT create_environment(const std::filesystem::path& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    using RuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
    WebViewLoader(HMODULE module, CreateEnvironment create, RuntimeVersion version);

    HMODULE module_;
    CreateEnvironment create_;
    RuntimeVersion version_;
};

// What a failure to make the environment or the controller means for the user.
WebViewUnavailable unavailable_from_result(HRESULT result);

} // namespace velto::gui::win32
