/*
 * Turns a system error code into text. system_message asks FormatMessageW for the message, strips
 * the blanks and line breaks it ends in, and converts it to UTF-8. message_with_result_code and
 * system_error_text each wrap that message with the code in their own form.
 */
#include "platform/windows/error_text.hpp"

#include <fmt/format.h>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::win {

std::optional<std::string> system_message(DWORD code, HMODULE module)
{
    // The system sizes the buffer: a long message is never cut.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When FormatMessageW has no message it returns 0, so the view is empty and the result stays
    // nothing.
    std::wstring_view text(buffer, buffer == nullptr ? 0 : length);
    while (!text.empty() &&
           (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' || text.back() == L'\n'))
        text.remove_suffix(1);
    std::optional<std::string> message;
    if (!text.empty()) message = lossy_utf8(text);
    if (buffer != nullptr) ::LocalFree(buffer);
    return message;
}

std::string message_with_result_code(std::uint32_t error)
{
    // HRESULT_FROM_WIN32: facility 7 with the failure bit, 0 stays 0.
    const std::uint32_t result = error == 0 ? 0u : (0x80070000u | (error & 0xFFFFu));
    const std::string code = fmt::format("0x{:08X}", result);
    const std::optional<std::string> message = system_message(error);
    return message ? *message + " (" + code + ")" : code;
}

} // namespace velto::platform::win

namespace velto {

std::string system_error_text(int errnum)
{
    const std::optional<std::string> message = platform::win::system_message(static_cast<DWORD>(errnum));
    // A code the system has no words for still gives text, such as "unknown error (os error 2)".
    return fmt::format("{} (os error {})", message ? *message : std::string("unknown error"), errnum);
}

} // namespace velto
