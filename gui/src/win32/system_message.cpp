#include "win32/system_message.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/error_text.hpp"

namespace velto::gui::win32 {

std::string result_text(std::int32_t result)
{
    const auto code = static_cast<std::uint32_t>(result);
    const std::string text = fmt::format("0x{:08X}", code);
    // A Win32 error wrapped as a result is looked up by its own code, which
    // every version of the system's message table has.
    const DWORD lookup = HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result)) : code;
    const std::optional<std::string> words = platform::win::system_message(lookup);
    return words ? *words + " (" + text + ")" : text;
}

std::string last_error_text(std::uint32_t error)
{
    return result_text(static_cast<std::int32_t>(HRESULT_FROM_WIN32(error)));
}

} // namespace velto::gui::win32
