#pragma once
// The terminal program's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velto::tui {

struct ListPlugins {};
struct AddPlugin {
    std::filesystem::path path;
    std::vector<std::string> args;
};
struct RemovePlugin {
    std::string name;
};
struct EnablePlugin {
    std::string name;
};
struct DisablePlugin {
    std::string name;
};
using PluginsAction = std::variant<ListPlugins, AddPlugin, RemovePlugin, EnablePlugin, DisablePlugin>;

struct Cli {
    std::optional<std::filesystem::path> config;
    std::optional<PluginsAction> plugins; // the `plugins` subcommand, when given
};

// Parses the arguments. Help, version and parse errors print their text and
// end the process (0 for help and version, 2 for errors).
Cli parse_command_line(int argc, char** argv);

} // namespace velto::tui
