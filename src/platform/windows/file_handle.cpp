/*
 * Formats a system error code as "<message> (os error <code>)". The message is converted from
 * UTF-16 to UTF-8, and "unknown error" is used when the system gives none.
 */
#include "platform/windows/file_handle.hpp"

#include <fmt/format.h>

namespace velto::platform::windows {

std::string os_error_text(DWORD code)
{
    wchar_t* text = nullptr;
    // FORMAT_MESSAGE_MAX_WIDTH_MASK makes the system ignore the message's own line breaks.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        // This first call only measures the UTF-8 size, and the second fills the resized string.
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr, nullptr);
    }
    ::LocalFree(text);
    // A trailing blank or line break may still be left, so it is trimmed here.
    while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    if (message.empty()) message = "unknown error";
    return fmt::format("{} (os error {})", message, code);
}

} // namespace velto::platform::windows
