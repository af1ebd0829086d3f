#include "program/window_rules.hpp"

namespace velto::gui {

void hide_main_window(MainWindow& window)
{
    if (!window.visible()) return;
    window.save_state();
    window.hide();
}

void toggle_main_window(MainWindow& window)
{
    if (window.visible())
        hide_main_window(window);
    else
        window.show();
}

bool close_main_window(MainWindow& window, bool to_tray)
{
    window.save_state();
    if (to_tray) window.hide();
    return to_tray;
}

} // namespace velto::gui
