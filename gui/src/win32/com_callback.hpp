#pragma once
// The web view's completion and event handlers: COM objects with one method,
// Invoke, made here from a function.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include <wrl/client.h>

namespace velto::gui::win32 {

template <class Interface, const IID& Id, class Method>
class Callback;

template <class Interface, const IID& Id, class Owner, class... Args>
class Callback<Interface, Id, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, Id)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    ~Callback() = default;
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> body_;
};

// A handler of the interface `Interface` (with the identifier `Id`) that runs
// `body`; the caller holds the one reference it starts with.
template <class Interface, const IID& Id, class Body>
Microsoft::WRL::ComPtr<Interface> make_callback(Body&& body)
{
    Microsoft::WRL::ComPtr<Interface> handler;
    handler.Attach(new Callback<Interface, Id, decltype(&Interface::Invoke)>(std::forward<Body>(body)));
    return handler;
}

} // namespace velto::gui::win32
