#include "win32/environment_options.hpp"

#include <objbase.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "win32/com_callback.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

using Microsoft::WRL::ComPtr;

// A copy the caller frees with CoTaskMemFree, as the runtime expects.
LPWSTR task_copy(const std::wstring& text)
{
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

HRESULT give_text(const std::wstring& text, LPWSTR* out)
{
    if (out == nullptr) return E_POINTER;
    *out = task_copy(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

class SchemeRegistration final
    : public ComObject<Implements<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration>> {
public:
    SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
        : scheme_(std::move(scheme)), origins_(std::move(origins))
    {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give_text(scheme_, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override
    {
        if (secure == nullptr) return E_POINTER;
        *secure = secure_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override
    {
        secure_ = secure;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override
    {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        if (origins_.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < origins_.size(); ++i) list[i] = task_copy(origins_[i]);
        *count = static_cast<UINT32>(origins_.size());
        *origins = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override
    {
        origins_.clear();
        for (UINT32 i = 0; i < count && origins != nullptr; ++i) origins_.emplace_back(origins[i]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* authority) override
    {
        if (authority == nullptr) return E_POINTER;
        *authority = authority_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL authority) override
    {
        authority_ = authority;
        return S_OK;
    }

private:
    ~SchemeRegistration() override = default;
    std::wstring scheme_;
    std::vector<std::wstring> origins_;
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
};

// The options the runtime asks for: the two interfaces share one count of
// references.
class EnvironmentOptions final
    : public ComObject<Implements<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
                       Implements<ICoreWebView2EnvironmentOptions4, IID_ICoreWebView2EnvironmentOptions4>> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give_text({}, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text({}, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return give_text(VELTO_WEBVIEW2_TARGET_VERSION, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        if (allow == nullptr) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** schemes) override
    {
        if (count == nullptr || schemes == nullptr) return E_POINTER;
        *count = 0;
        *schemes = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].Get();
            list[i]->AddRef();
        }
        *count = static_cast<UINT32>(schemes_.size());
        *schemes = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** schemes) override
    {
        schemes_.clear();
        for (UINT32 i = 0; i < count && schemes != nullptr; ++i) schemes_.emplace_back(schemes[i]);
        return S_OK;
    }

private:
    ~EnvironmentOptions() override = default;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

} // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme, const std::string& origin)
{
    ComPtr<EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions());
    if (!scheme.empty()) {
        ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
        registration.Attach(new SchemeRegistration(to_wide(scheme), {to_wide(origin)}));
        ICoreWebView2CustomSchemeRegistration* list[] = {registration.Get()};
        options->SetCustomSchemeRegistrations(1, list);
    }
    ComPtr<ICoreWebView2EnvironmentOptions> result;
    result.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(options.Detach()));
    return result;
}

} // namespace velto::gui::win32
