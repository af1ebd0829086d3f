#include "tui/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "core/version.hpp"

namespace velto::tui {
namespace {

constexpr int kExitUsage = 2;

struct Parsed {
    std::string config;
    std::filesystem::path add_path;
    std::vector<std::string> add_args;
    std::string name;
    std::vector<std::string> help_topics;
    std::vector<std::string> plugins_help_topics;
};

struct Commands {
    CLI::App app{"Terminal-native system monitor for Windows, Linux, and macOS", "velto"};
    CLI::App* plugins = nullptr;
    CLI::App* help = nullptr;
    CLI::App* plugins_help = nullptr;
    CLI::App* list = nullptr;
    CLI::App* add = nullptr;
    CLI::App* remove = nullptr;
    CLI::App* enable = nullptr;
    CLI::App* disable = nullptr;
};

void build_cli_command(Commands& c, Parsed& p, const std::string& program)
{
    c.app.name(program);
    c.app.set_version_flag("-V,--version", std::string("velto ") + kAppVersion, "Print version");
    c.app.set_help_flag("-h,--help", "Print help");
    c.app.add_option("-c,--config", p.config, "Path to config file")->type_name("CONFIG");
    c.app.require_subcommand(0, 1);

    c.plugins = c.app.add_subcommand("plugins", "Manage installed plugins (list / add / remove / enable / disable)");
    c.plugins->require_subcommand(0, 1);

    c.list = c.plugins->add_subcommand("list", "List installed plugins");
    c.add = c.plugins->add_subcommand(
        "add", "Install a plugin from a local binary path. The binary is copied into the managed plugin directory, "
               "made executable, probed for its manifest, and registered in the managed plugins.toml — no manual "
               "config editing");
    c.add->add_option("path", p.add_path, "Path to the plugin binary to install")->required()->type_name("PATH");
    c.add->add_option("args", p.add_args,
                      "Optional CLI arguments passed to the plugin on every spawn (e.g. `--host "
                      "http://localhost:8080`)")
        ->type_name("ARGS");
    c.remove = c.plugins->add_subcommand("remove", "Uninstall a plugin (removes it from plugins.toml and deletes the binary)");
    c.remove->add_option("name", p.name, "Plugin name as shown by `plugins list`")->required()->type_name("NAME");
    c.enable = c.plugins->add_subcommand("enable", "Enable a previously installed plugin");
    c.enable->add_option("name", p.name)->required()->type_name("NAME");
    c.disable = c.plugins->add_subcommand("disable", "Disable a plugin without uninstalling it");
    c.disable->add_option("name", p.name)->required()->type_name("NAME");

    c.help = c.app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    c.help->add_option("command", p.help_topics)->type_name("COMMAND");
    c.plugins_help = c.plugins->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    c.plugins_help->add_option("command", p.plugins_help_topics)->type_name("COMMAND");
}

// The help of a command, its usage line naming the whole command path.
std::string help_of(const CLI::App& command)
{
    std::string path;
    for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent())
        path = parent->get_name() + (path.empty() ? "" : " " + path);
    return command.help(path);
}

[[noreturn]] void exit_with_usage_error(const CLI::App& command, const std::string& message)
{
    const std::string help = help_of(command);
    std::string usage;
    if (auto at = help.find("Usage:"); at != std::string::npos) usage = help.substr(at, help.find('\n', at) - at);
    std::cerr << "error: " << message << "\n\n" << usage << "\n\nFor more information, try '--help'.\n";
    std::exit(kExitUsage);
}

[[noreturn]] void exit_with_help(const CLI::App& command, std::FILE* stream, int code)
{
    std::string text = help_of(command);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    std::exit(code);
}

// `help a b` shows the help of the named subcommand path below `root`.
[[noreturn]] void show_help_topic(CLI::App& root, const std::vector<std::string>& topics)
{
    CLI::App* command = &root;
    for (const std::string& topic : topics) {
        CLI::App* next = nullptr;
        try {
            next = command->get_subcommand(topic);
        } catch (const CLI::OptionNotFound&) {
        }
        if (!next || next->get_name() == "help")
            exit_with_usage_error(*command, "unrecognized subcommand '" + topic + "'");
        command = next;
    }
    exit_with_help(*command, stdout, 0);
}

// Plugin arguments are accepted only after a `--` that follows the path:
// count the positional values between `add` and the separator.
bool add_has_values_before_separator(int argc, char** argv)
{
    bool in_plugins = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (!in_plugins) {
            if (arg == "plugins") in_plugins = true;
            if (arg == "-c" || arg == "--config") ++i;
            continue;
        }
        if (arg != "add") continue;
        int values = 0;
        for (int j = i + 1; j < argc; ++j) {
            const std::string_view value = argv[j];
            if (value == "--") break;
            if (!value.starts_with("-")) ++values;
        }
        return values > 1;
    }
    return false;
}

} // namespace

Cli parse_command_line(int argc, char** argv)
{
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("velto-tui");
    Commands c;
    Parsed p;
    build_cli_command(c, p, program);

    try {
        c.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        exit_with_help(c.app, stdout, 0); // the app delegates to the selected subcommand
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n" << std::flush;
        std::exit(0);
    } catch (const CLI::ParseError& error) {
        const CLI::App* at = &c.app;
        while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
        exit_with_usage_error(*at, error.what());
    }

    if (c.help->parsed()) show_help_topic(c.app, p.help_topics);

    Cli cli;
    if (c.app.count("--config")) cli.config = std::filesystem::path(p.config);
    if (!c.plugins->parsed()) return cli;

    if (c.plugins_help->parsed()) show_help_topic(*c.plugins, p.plugins_help_topics);
    if (c.list->parsed()) {
        cli.plugins = ListPlugins{};
    } else if (c.add->parsed()) {
        if (add_has_values_before_separator(argc, argv))
            exit_with_usage_error(*c.add, "plugin arguments must follow '--' after the path");
        cli.plugins = AddPlugin{p.add_path, p.add_args};
    } else if (c.remove->parsed()) {
        cli.plugins = RemovePlugin{p.name};
    } else if (c.enable->parsed()) {
        cli.plugins = EnablePlugin{p.name};
    } else if (c.disable->parsed()) {
        cli.plugins = DisablePlugin{p.name};
    } else {
        exit_with_help(*c.plugins, stderr, kExitUsage);
    }
    return cli;
}

} // namespace velto::tui
