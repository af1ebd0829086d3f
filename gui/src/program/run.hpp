#pragma once

namespace velto::gui {

// The desktop program from start to exit; never returns.
[[noreturn]] void run(int argc, char** argv);

} // namespace velto::gui
