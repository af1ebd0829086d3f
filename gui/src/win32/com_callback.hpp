#pragma once
// The COM objects the program hands the web view: one count of references
// and one QueryInterface for all of them, and the completion and event
// handlers (objects with one method, Invoke) made here from a function.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include <wrl/client.h>

namespace velto::gui::win32 {

// One interface an object answers for, with its identifier.
template <class Interface, const IID& Id>
struct Implements {
    using type = Interface;
    static const IID& id() { return Id; }
};

// The base of an object that implements the interfaces First and Rest (each
// an Implements), the first also standing for IUnknown. It starts
// with one reference, which its maker holds, and deletes itself with its
// last.
template <class First, class... Rest>
class ComObject : public First::type, public Rest::type... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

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
        *object = nullptr;
        if (IsEqualIID(id, IID_IUnknown))
            *object = static_cast<typename First::type*>(this);
        else
            (void)(answer<Rest>(id, object) || ... || answer<First>(id, object));
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

protected:
    virtual ~ComObject() = default;

private:
    template <class Entry>
    bool answer(REFIID id, void** object)
    {
        if (!IsEqualIID(id, Entry::id())) return false;
        *object = static_cast<typename Entry::type*>(this);
        return true;
    }

    std::atomic<ULONG> references_{1};
};

template <class Interface, const IID& Id, class Method>
class Callback;

template <class Interface, const IID& Id, class Owner, class... Args>
class Callback<Interface, Id, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final
    : public ComObject<Implements<Interface, Id>> {
public:
    explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    ~Callback() override = default;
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
