// velto-gui.exe: the desktop monitor on Windows, a window program.
#include <windows.h>

#include "win32/run.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/)
{
    return velto::gui::win32::run();
}
