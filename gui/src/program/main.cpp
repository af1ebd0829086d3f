// velto-gui: the desktop monitor.
#include "program/run.hpp"

int main(int argc, char** argv) { velto::gui::run(argc, argv); }
