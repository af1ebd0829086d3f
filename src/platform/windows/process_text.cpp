/*
 * Converts text between UTF-8 and UTF-16 and turns a Windows error code into its system message
 * followed by the HRESULT-style code.
 */
#include "platform/windows/process_text.hpp"
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace velto::platform::windows_text {

std::optional<std::wstring> to_utf16(std::string_view text)
{
    // Empty input returns at once, since the conversion call reports a zero length as failure.
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    // The first call only measures; with MB_ERR_INVALID_CHARS, invalid UTF-8 fails and yields
    // nothing.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
}

std::string to_utf8(std::wstring_view text) { return win::lossy_utf8(text); }

std::string message_with_result_code(std::uint32_t error)
{
    // HRESULT_FROM_WIN32: facility 7 with the failure bit, 0 stays 0.
    const std::uint32_t result = error == 0 ? 0u : (0x80070000u | (error & 0xFFFFu));
    // For example, error 5 gives "0x80070005".
    const std::string code = fmt::format("0x{:08X}", result);
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Without a system message, only the code is returned.
    if (length == 0 || buffer == nullptr) return code;
    std::wstring_view message(buffer, length);
    // System messages end with a line break, which is trimmed before the code is appended.
    while (!message.empty() &&
           (message.back() == L' ' || message.back() == L'\t' || message.back() == L'\r' || message.back() == L'\n'))
        message.remove_suffix(1);
    std::string text = to_utf8(message);
    ::LocalFree(buffer);
    if (text.empty()) return code;
    return text + " (" + code + ")";
}

} // namespace velto::platform::windows_text
