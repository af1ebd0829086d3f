#pragma once

namespace velto::gui::gtk {

// The desktop program on GTK from start to exit; never returns.
[[noreturn]] void run(int argc, char** argv);

} // namespace velto::gui::gtk
