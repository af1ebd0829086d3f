#include "platform/os_version.hpp"

#include <windows.h>

namespace velto::platform {
namespace {

// ntdll's own query reports the true version, whatever compatibility the
// program's manifest declares (GetVersionEx would not); the extended record
// adds the product type, which tells a server from a workstation of the
// same version.
std::optional<WindowsVersion> query_version()
{
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!found) return std::nullopt;
    auto get_version = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(found));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0) return std::nullopt;
    return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.wProductType};
}

} // namespace

std::string os_version_text() { return windows_version_name(query_version()); }

} // namespace velto::platform
