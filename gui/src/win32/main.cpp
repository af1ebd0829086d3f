// velto-gui.exe: the desktop monitor on Windows, a window program.
#include <windows.h>

#include "win32/command_line_reply.hpp"
#include "win32/run.hpp"
#include "win32/single_instance.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/)
{
    // --version and --help are answered before anything starts.
    if (const auto answered = velto::gui::win32::answer_command_line(velto::gui::win32::this_launch().args))
        return *answered;
    return velto::gui::win32::run();
}
