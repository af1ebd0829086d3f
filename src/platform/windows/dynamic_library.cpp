#include "platform/dynamic_library.hpp"

#include <windows.h>

#include <utility>

#include "platform/windows/wide_text.hpp"

namespace velto::platform {

Result<DynamicLibrary> DynamicLibrary::open(const std::string& name)
{
    // A missing library or one of its dependencies must not stop the program
    // with a dialog box: the loader's error comes back instead.
    DWORD previous_mode = 0;
    const bool mode_changed =
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode) && previous_mode != SEM_FAILCRITICALERRORS;
    HMODULE module = ::LoadLibraryExW(win::to_wide(name).c_str(), nullptr, 0);
    const DWORD error = module ? 0 : ::GetLastError();
    if (mode_changed) ::SetThreadErrorMode(previous_mode, nullptr);
    if (!module) return Error("cannot load " + name + ": " + system_error_text(static_cast<int>(error)));
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace velto::platform
