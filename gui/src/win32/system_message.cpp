#include "win32/system_message.hpp"

#include <windows.h>

#include <string_view>

#include <fmt/format.h>

#include "core/path_text.hpp"

namespace velto::gui::win32 {

std::string result_text(std::int32_t result)
{
    const auto code = static_cast<std::uint32_t>(result);
    std::string text = fmt::format("0x{:08X}", code);
    // A Win32 error wrapped as a result is looked up by its own code, which
    // every version of the system's message table has.
    const DWORD lookup = HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result)) : code;
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, lookup, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return text;
    std::wstring_view message(buffer, length);
    while (!message.empty() && (message.back() == L' ' || message.back() == L'\r' || message.back() == L'\n'))
        message.remove_suffix(1);
    std::string words = utf16_to_utf8(message);
    ::LocalFree(buffer);
    if (words.empty()) return text;
    return words + " (" + text + ")";
}

std::string last_error_text(std::uint32_t error)
{
    return result_text(static_cast<std::int32_t>(HRESULT_FROM_WIN32(error)));
}

} // namespace velto::gui::win32
