#pragma once
// What the stand-in's objects share: reference counting, work run later on
// the caller's thread (as the runtime answers through the window's message
// loop), the record of what the program did, and text conversions.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velto::standin {

// IUnknown for a stub of the interfaces `Ids` name (one inheritance chain).
template <class Stub, const IID&... Ids>
class Com : public Stub {
public:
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
        if (IsEqualIID(id, IID_IUnknown) || (IsEqualIID(id, Ids) || ...)) {
            *object = static_cast<Stub*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    virtual ~Com() = default;

private:
    std::atomic<ULONG> references_{1};
};

// Runs `work` later, from the message loop of the thread that first called
// this, after the work queued before it and never while a handler of the
// program runs (HandlerCall).
void later(std::function<void()> work);

// Held around every call of one of the program's handlers or completion
// handlers, named `name`: the stand-in's work that a message loop inside it
// dispatches waits until it returns, and is recorded as "reentered<TAB>name".
class HandlerCall {
public:
    explicit HandlerCall(std::string name);
    ~HandlerCall();
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;
};

// The innermost of the program's handlers running now, empty when none is.
std::string running_handler();

// The folder the stand-in was loaded from: its script and its record are there.
const std::filesystem::path& own_folder();

// Appends "kind<TAB>text" (or "kind" alone) to standin-log.txt; line breaks
// in the text are written as \n and \r. Once the program has made its
// environment, a record made on another thread than that one (the window's,
// the only one the runtime takes calls on) is followed by "off-thread<TAB>kind".
void record(std::string_view kind, std::string_view text = {});
// The thread the program made its environment on.
void set_window_thread(DWORD thread);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// A copy the caller frees with CoTaskMemFree, as the runtime's texts are.
LPWSTR task_text(std::wstring_view text);

} // namespace velto::standin
