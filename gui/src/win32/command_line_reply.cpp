#include "win32/command_line_reply.hpp"

#include <windows.h>

#include <string_view>

#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"
#include "program/command_line.hpp"

namespace velto::gui::win32 {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Standard output or error as given: a file or a pipe when redirected, or a
// console the program was given. Nothing for a program started from the
// desktop.
bool write_to_standard(DWORD which, std::string_view text)
{
    HANDLE out = ::GetStdHandle(which);
    if (!usable(out)) return false;
    const DWORD type = ::GetFileType(out);
    if (type == FILE_TYPE_CHAR) {
        // A console takes UTF-16 whatever its code page.
        const std::wstring wide = platform::win::to_wide(text);
        DWORD written = 0;
        if (::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != FALSE) return true;
    }
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE && type != FILE_TYPE_CHAR) return false;
    DWORD written = 0;
    return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
}

// The console of the program that started this one (a command prompt), if
// it has one.
void write_to_parent_console(std::string_view text)
{
    if (::AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) return;
    const platform::win::Handle console(::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (console) {
        const std::wstring wide = platform::win::to_wide(text);
        DWORD written = 0;
        ::WriteConsoleW(console.get(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    ::FreeConsole();
}

} // namespace

std::optional<int> answer_command_line(const std::vector<std::string>& args)
{
    const auto answer = command_line_answer(args);
    if (!answer) return std::nullopt;
    if (!write_to_standard(answer->refused ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, answer->text))
        write_to_parent_console(answer->text);
    return answer->exit_status;
}

} // namespace velto::gui::win32
