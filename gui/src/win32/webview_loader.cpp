#include "win32/webview_loader.hpp"

#include <utility>

#include "core/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {
namespace {

constexpr const wchar_t* kLoaderFile = L"WebView2Loader.dll";

template <class Function>
Function entry(HMODULE module, const char* name)
{
    // GetProcAddress returns a generic function pointer; the entry's own
    // type is the SDK's declaration of it.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

std::variant<std::unique_ptr<WebViewLoader>, WebViewUnavailable> WebViewLoader::load(
    const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / kLoaderFile;
    // A full path and the altered search order: the loader's own imports come
    // from its folder and the system's, never from the current folder.
    HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return WebViewUnavailable{WebViewUnavailable::Cause::loader_missing,
                                  path_to_utf8(file) + ": " + last_error_text(::GetLastError())};
    }
    auto create = entry<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
    auto version = entry<RuntimeVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
    if (create == nullptr || version == nullptr) {
        const DWORD error = ::GetLastError();
        ::FreeLibrary(module);
        return WebViewUnavailable{WebViewUnavailable::Cause::loader_missing,
                                  path_to_utf8(file) + ": " + last_error_text(error)};
    }
    return std::unique_ptr<WebViewLoader>(new WebViewLoader(module, create, version));
}

WebViewLoader::WebViewLoader(HMODULE module, CreateEnvironment create, RuntimeVersion version)
    : module_(module), create_(create), version_(version)
{}

WebViewLoader::~WebViewLoader() { ::FreeLibrary(module_); }

std::variant<std::string, WebViewUnavailable> WebViewLoader::runtime_version() const
{
    LPWSTR text = nullptr;
    const HRESULT result = version_(nullptr, &text);
    if (FAILED(result) || text == nullptr) {
        if (text != nullptr) ::CoTaskMemFree(text);
        // The loader answers success with no text when it finds no runtime.
        return unavailable_from_result(FAILED(result) ? result : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    std::string version = platform::win::lossy_utf8(text);
    ::CoTaskMemFree(text);
    return version;
}

HRESULT WebViewLoader::create_environment(const std::filesystem::path& user_data_folder,
                                          ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const
{
    return create_(nullptr, user_data_folder.c_str(), options, done);
}

WebViewUnavailable unavailable_from_result(HRESULT result)
{
    const bool missing =
        result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return WebViewUnavailable{missing ? WebViewUnavailable::Cause::runtime_missing
                                      : WebViewUnavailable::Cause::runtime_failed,
                              result_text(static_cast<std::int32_t>(result))};
}

} // namespace velto::gui::win32
