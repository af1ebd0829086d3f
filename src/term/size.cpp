#include "term/size.hpp"

#include <cerrno>

#include <sys/ioctl.h>
#include <unistd.h>

namespace velto::term {

Result<Size> terminal_size()
{
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0)
        return Error(system_error_text(errno)).context("reading the terminal size");
    return Size{ws.ws_col, ws.ws_row};
}

} // namespace velto::term
