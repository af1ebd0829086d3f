// velto-gui: the desktop monitor.
#include "run.hpp"

int main(int argc, char** argv) { velto::gui::run(argc, argv); }
