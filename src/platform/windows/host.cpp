#include "platform/host.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace velto::platform {

std::optional<std::string> host_name()
{
    // The first call fails and tells the length, its NUL included.
    DWORD length = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &length);
    if (length == 0) return std::nullopt;
    std::wstring buffer(length, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &length)) return std::nullopt;
    return win::strict_utf8(win::until_nul(buffer.data(), buffer.size()));
}

} // namespace velto::platform
