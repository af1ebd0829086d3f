/*
 * Parses the command line with CLI11: the top level takes a config option, and the plugins
 * subcommand takes list, add, remove, enable and disable; both levels have a help subcommand. The
 * arguments are first rewritten for CLI11, then parsed. Help, version and usage errors end the
 * process here, with code 0 for help and version and 2 for errors. What was parsed then becomes a
 * Cli, with the plugin action set only when plugins was given.
 */
#include "tui/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "core/path_text.hpp"
#include "core/version.hpp"

namespace velto::tui {
namespace {

// Also the exit code of a bare `plugins` with no action.
constexpr int kExitUsage = 2;

// CLI11 writes each option's value into these fields during parse. Remove, enable and disable
// share `name`, because at most one of them is parsed.
struct Parsed {
    std::string config;
    std::string add_path;
    std::vector<std::string> add_args;
    std::string name;
    std::vector<std::string> help_topics;
    std::vector<std::string> plugins_help_topics;
};

// The subcommand pointers point into `app`, which owns them. They are kept so that the code can
// ask afterwards which command was parsed.
struct Commands {
    CLI::App app{"Terminal-native system monitor for Windows and Linux", "velto"};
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
    // The usage lines then show the program under the name it was run as.
    c.app.name(program);
    c.app.set_version_flag("-V,--version", std::string("velto ") + kAppVersion, "Print version");
    c.app.set_help_flag("-h,--help", "Print help");
    c.app.add_option("-c,--config", p.config, "Path to config file")->type_name("CONFIG");
    // At most one subcommand, and none is allowed.
    c.app.require_subcommand(0, 1);

    c.plugins = c.app.add_subcommand("plugins", "Manage installed plugins (list / add / remove / enable / disable)");
    c.plugins->require_subcommand(0, 1);

    c.list = c.plugins->add_subcommand("list", "List installed plugins");
    c.add = c.plugins->add_subcommand(
        "add", "Install a plugin from a local binary path. The binary is copied into the managed plugin directory, "
               "made executable, probed for its manifest, and registered in the managed plugins.toml — no manual "
               "config editing");
    c.add->add_option("path", p.add_path, "Path to the plugin binary to install")->required()->type_name("PATH");
    // Collects every positional value after the path. The separator rule is checked afterwards
    // against the raw arguments.
    c.add
        ->add_option("args", p.add_args,
                     "Optional CLI arguments passed to the plugin on every spawn (e.g. `--host "
                     "http://localhost:8080`)")
        ->type_name("ARGS");
    c.remove =
        c.plugins->add_subcommand("remove", "Uninstall a plugin (removes it from plugins.toml and deletes the binary)");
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

// The help of exactly this command, its usage line naming the whole command
// path. (CLI11's App::help would show a parsed subcommand's help instead, and
// `help` is one.)
std::string help_of(const CLI::App& command)
{
    std::string path = command.get_name();
    // Prepends each parent's name, so `add` becomes "velto plugins add".
    for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent())
        path.insert(0, " ").insert(0, parent->get_name());
    return command.get_formatter()->make_help(&command, path, CLI::AppFormatMode::Normal);
}

// The innermost command the arguments selected.
const CLI::App& selected_command(const CLI::App& root)
{
    const CLI::App* at = &root;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return *at;
}

[[noreturn]] void exit_with_usage_error(const CLI::App& command, const std::string& message)
{
    const std::string help = help_of(command);
    std::string usage;
    // Keeps only the usage line of the help, from "Usage:" to its line end. Without a "Usage:"
    // marker it stays empty.
    if (auto at = help.find("Usage:"); at != std::string::npos) usage = help.substr(at, help.find('\n', at) - at);
    std::cerr << "error: " << message << "\n\n" << usage << "\n\nFor more information, try '--help'.\n" << std::flush;
    std::exit(kExitUsage);
}

[[noreturn]] void exit_with_help(const CLI::App& command, std::ostream& stream, int code)
{
    stream << help_of(command) << std::flush;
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
        } catch (const CLI::OptionNotFound&) {}
        // The error is reported against the deepest command reached so far, for example `help
        // plugins foo` shows the plugins usage.
        if (!next) exit_with_usage_error(*command, "unrecognized subcommand '" + topic + "'");
        command = next;
    }
    exit_with_help(*command, std::cout, 0);
}

// `-c=PATH` names PATH, as `--config=PATH` does; CLI11 would keep the `=`.
// Only the top level's arguments are looked at: after the subcommand every
// argument is the subcommand's.
std::vector<std::string> arguments_for_parser(int argc, char** argv)
{
    std::vector<std::string> args;
    bool at_top_level = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // For example, `-c=a.toml` becomes "-c" and "a.toml".
        if (at_top_level && arg.starts_with("-c=")) {
            args.emplace_back("-c");
            args.emplace_back(arg.substr(3));
            continue;
        }
        args.emplace_back(arg);
        if (!at_top_level) continue;
        // The value that follows is copied through as well, so a config path that does not start
        // with a dash does not end the top level.
        if (arg == "-c" || arg == "--config") {
            if (i + 1 < argc) args.emplace_back(argv[++i]);
        } else if (arg == "--" || !arg.starts_with("-")) {
            at_top_level = false;
        }
    }
    return args;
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
            // Skips the config value, so that a path named "plugins" is not read as the
            // subcommand.
            if (arg == "-c" || arg == "--config") ++i;
            continue;
        }
        if (arg != "add") continue;
        int values = 0;
        for (int j = i + 1; j < argc; ++j) {
            const std::string_view value = argv[j];
            if (value == "--") break;
            // Dashed arguments are not counted as values, for example `plugins add ./p x` counts 2
            // and is refused, while `plugins add ./p -- x` counts 1.
            if (!value.starts_with("-")) ++values;
        }
        // The path itself is the one value allowed before the separator.
        return values > 1;
    }
    return false;
}

} // namespace

Cli parse_command_line(int argc, char** argv)
{
    // Falls back to a fixed name when argv holds no program name.
    const std::string program = argc > 0 ? path_to_utf8(path_from_utf8(argv[0]).filename()) : std::string("velto-tui");
    Commands c;
    Parsed p;
    build_cli_command(c, p, program);

    std::vector<std::string> args = arguments_for_parser(argc, argv);
    // The vector overload of parse consumes from the back, so the arguments are reversed to keep
    // their order.
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        c.app.parse(args);
    } catch (const CLI::CallForHelp&) {
        // A help flag after a subcommand shows that subcommand's help.
        exit_with_help(selected_command(c.app), std::cout, 0);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n" << std::flush;
        std::exit(0);
    } catch (const CLI::ParseError& error) {
        exit_with_usage_error(selected_command(c.app), error.what());
    }

    // Never returns: it prints the requested help, or exits with a usage error.
    if (c.help->parsed()) show_help_topic(c.app, p.help_topics);

    Cli cli;
    // Left unset unless the option was given.
    if (c.app.count("--config")) cli.config = path_from_utf8(p.config);
    if (!c.plugins->parsed()) return cli;

    if (c.plugins_help->parsed()) show_help_topic(*c.plugins, p.plugins_help_topics);
    if (c.list->parsed()) {
        cli.plugins = ListPlugins{};
    } else if (c.add->parsed()) {
        // Checked on the raw argv, because CLI11 has already put every extra positional into
        // add_args.
        if (add_has_values_before_separator(argc, argv))
            exit_with_usage_error(*c.add, "plugin arguments must follow '--' after the path");
        cli.plugins = AddPlugin{path_from_utf8(p.add_path), p.add_args};
    } else if (c.remove->parsed()) {
        cli.plugins = RemovePlugin{p.name};
    } else if (c.enable->parsed()) {
        cli.plugins = EnablePlugin{p.name};
    } else if (c.disable->parsed()) {
        cli.plugins = DisablePlugin{p.name};
    } else {
        // A bare `plugins` prints its help to standard error and exits with the usage code.
        exit_with_help(*c.plugins, std::cerr, kExitUsage);
    }
    return cli;
}

} // namespace velto::tui
