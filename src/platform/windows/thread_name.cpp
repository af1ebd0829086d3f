#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 and later have it; on older systems a thread stays unnamed.
SetThreadDescriptionFunction set_thread_description()
{
    static const auto function = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC found = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(found));
    }();
    return function;
}

} // namespace

void set_current_thread_name(const std::string& name)
{
    if (SetThreadDescriptionFunction set = set_thread_description())
        set(::GetCurrentThread(), win::to_wide(name).c_str());
}

} // namespace velto::platform
