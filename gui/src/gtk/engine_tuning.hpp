#pragma once

namespace velto::gui::gtk {

// Sets the process-wide knobs that keep the web view small, before GTK, the
// web engine or any thread starts (environment changes are not thread-safe).
// A variable the user has set already is left as it is.
void tune_web_engine();

} // namespace velto::gui::gtk
