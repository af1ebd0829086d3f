// velto-tui: the terminal monitor.
#include <iostream>

#include "config/config.hpp"
#include "core/log.hpp"
#include "tui/cli.hpp"
#include "tui/plugins_command.hpp"

int main(int argc, char** argv)
{
    using namespace velto;
    log::init_logging("velto_tui");
    tui::Cli cli = tui::parse_command_line(argc, argv);

    // Registry actions run before any configuration is read.
    if (cli.plugins) return tui::run_plugins_command(*cli.plugins);

    auto config = load_config(cli.config);
    if (!config) {
        std::cerr << config.error().report();
        return 1;
    }
    // The terminal views come next; until then the program ends here.
    return 0;
}
