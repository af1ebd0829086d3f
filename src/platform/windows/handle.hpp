#pragma once
// The one owner of a system handle in the Windows layer: closed when it goes.

#include <utility>

#include <windows.h>

namespace velto::platform::win {

// Holds a handle the system gave, or nothing. The system answers a failure
// with a null handle or with INVALID_HANDLE_VALUE, depending on the call;
// both are taken as nothing, so `get()` is either a usable handle or null.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(usable(handle)) {}
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }

    // Takes `handle` in place of the one held; true when it is usable.
    bool reset(HANDLE handle = nullptr)
    {
        close();
        handle_ = usable(handle);
        return handle_ != nullptr;
    }

    // False, with the system's error code kept, when closing failed.
    bool close()
    {
        if (handle_ == nullptr) return true;
        return ::CloseHandle(std::exchange(handle_, nullptr)) != 0;
    }

private:
    static HANDLE usable(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

    HANDLE handle_ = nullptr;
};

} // namespace velto::platform::win
