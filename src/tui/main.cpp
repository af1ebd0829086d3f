// velto-tui: the terminal monitor.
#include <iostream>

#include "config/config.hpp"
#include "core/log.hpp"
#include "tui/cli.hpp"

int main(int argc, char** argv)
{
    using namespace velto;
    log::init_logging("velto_tui");
    tui::Cli cli = tui::parse_command_line(argc, argv);

    if (cli.plugins) {
        std::cerr << "error: plugin management is not available in this build\n";
        return 1;
    }

    auto config = load_config(cli.config);
    if (!config) {
        std::cerr << config.error().report();
        return 1;
    }
    // The terminal views come next; until then the program ends here.
    return 0;
}
