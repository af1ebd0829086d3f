#include "platform/console.hpp"

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

ConsoleHandle console_input() { return ConsoleHandle(); }

ConsoleHandle console_output() { return ConsoleHandle(); }

Status enter_full_screen(ConsoleScreen) { return unsupported(); }

Status leave_full_screen() { return {}; }

Status write_console(ConsoleHandle, std::string_view) { return unsupported(); }

Result<ConsoleSize> console_size() { return unsupported(); }

ConsoleWait wait_console_input(ConsoleHandle, std::span<char>, std::chrono::steady_clock::duration)
{
    ConsoleWait wait;
    wait.failure = unsupported();
    return wait;
}

void wake_console_wait() noexcept {}

bool take_console_resize() { return false; }

} // namespace velto::platform
