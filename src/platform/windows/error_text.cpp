#include <windows.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_text.hpp"

namespace velto {

std::string system_error_text(int errnum)
{
    wchar_t buffer[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(errnum),
                       0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    std::wstring_view text(buffer, length);
    // The system's texts end in a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    if (text.empty()) return fmt::format("unknown error (os error {})", errnum);
    return fmt::format("{} (os error {})", utf16_to_utf8(text), errnum);
}

} // namespace velto
