#include "term/session.hpp"

#include <string_view>

#include "platform/console.hpp"

namespace velto::term {
namespace {

// The alternate screen, the cursor hidden, and bracketed paste: the terminal
// marks pasted text, so that the key decoder never reads it as keys.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
// Default colours, the alternate screen blanked, bracketed paste off, cursor
// shown, main screen. Starts with ESC, which also ends any sequence a frame
// cut short by a signal left open.
//
// The blank is for terminals that were resized while the alternate screen
// was on: tmux, switching back, carries rows of the alternate screen that are
// wider than the main screen was over to the main screen, where they stay
// above the shell's prompt. Blanked, the alternate screen has nothing left to
// carry over. The colours are reset first, so that the blank takes none.
constexpr std::string_view kRestore = "\x1b[0m\x1b[2J\x1b[?2004l\x1b[?25h\x1b[?1049l";

} // namespace

Result<Session> Session::enter()
{
    if (Status entered = platform::enter_full_screen({.enter = kEnter, .restore = kRestore}); !entered)
        return std::move(entered).error();
    return Session();
}

Session::~Session()
{
    if (owns_) (void)leave();
}

Status Session::leave()
{
    if (!owns_) return {};
    owns_ = false;
    return platform::leave_full_screen();
}

} // namespace velto::term
