// velto-gui: the desktop monitor.
#include "gtk/gtk_run.hpp"

int main(int argc, char** argv) { velto::gui::gtk::run(argc, argv); }
