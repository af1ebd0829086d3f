#include "tui/plugins_command.hpp"

#include <iostream>
#include <string>
#include <type_traits>
#include <variant>

#include "core/error.hpp"
#include "core/unicode.hpp"
#include "platform/interrupt.hpp"
#include "plugin/excerpt.hpp"
#include "plugin/install.hpp"
#include "plugin/store.hpp"

namespace velto::tui {
namespace {

// Plugin-supplied text (manifest names, versions, descriptions) on the
// terminal: no escape sequence of a plugin's reaches the screen, and no
// format character (a bidirectional control) reorders the line unseen: it
// is written out as "\u{202e}". What is printed beside it (paths,
// arguments) goes the same way.
std::string shown(std::string_view text)
{
    const std::string printable = strip_control_characters(text);
    return log_excerpt(printable, printable.size());
}

// Pads to a width counted in characters, not display columns.
std::string pad_right(const std::string& text, std::size_t width)
{
    std::size_t characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    std::string out = text;
    if (characters < width) out.append(width - characters, ' ');
    return out;
}

std::string table_line(const std::string& name, const std::string& version, const std::string& enabled,
                       const std::string& description)
{
    return pad_right(name, 24) + " " + pad_right(version, 10) + " " + pad_right(enabled, 8) + " " + description + "\n";
}

Status list_plugins(const PluginStorePaths& paths, std::ostream& out)
{
    auto entries = load_managed_plugins(paths.plugins_file);
    if (!entries) return std::move(entries).error();
    std::string text;
    if (entries->empty()) {
        text = "No plugins installed.\n"
               "\n"
               "Add one with:\n"
               "  velto-tui plugins add <path-to-binary>\n"
               "\n";
    } else {
        text = table_line("NAME", "VERSION", "ENABLED", "DESCRIPTION");
        for (const ManagedPluginEntry& e : *entries)
            text += table_line(shown(e.name), e.version.empty() ? "-" : shown(e.version), e.enabled ? "yes" : "no",
                               e.description.empty() ? "(no description)" : shown(e.description));
        text += "\n";
    }
    text += "Managed dir: " + display_path(paths.plugins_dir) + "\n";
    out << text;
    return {};
}

Status add_plugin(const PluginStorePaths& paths, const AddPlugin& add, std::ostream& out)
{
    // Ctrl+C or a kill while the plugin is probed ends the probe and removes
    // the half-installed copy before the program goes.
    platform::InterruptCleanup cleanup;
    auto installed = install_plugin(paths, add.path, add.args);
    if (!installed) return std::move(installed).error();
    const PluginListEntry& entry = installed->entry;
    const std::string name = shown(entry.name);
    // A version only when the plugin gave one: none is no version to show.
    std::string text = "\u2713 installed " + name + (entry.version.empty() ? "" : " v" + shown(entry.version)) + "\n";
    text += "  binary: " + shown(display_path(entry.binary_path)) + "\n";
    if (!entry.description.empty()) text += "  about:  " + shown(entry.description) + "\n";
    if (!entry.args.empty()) {
        std::string joined;
        for (const std::string& arg : entry.args) joined += (joined.empty() ? "" : " ") + arg;
        text += "  args:   " + shown(joined) + "\n";
    }
    if (installed->probe_failure)
        text += "  probe:  failed: " + shown(installed->probe_failure->full()) + "; named after its file\n";
    else if (!installed->manifest_given)
        text += "  probe:  answered with no manifest; named after its file\n";
    else if (installed->named_after_file)
        text += "  probe:  its manifest gave no name; named after its file\n";
    text += "\n";
    text += "Running Velto programs start it at their next refresh. Use `velto-tui plugins disable " + name +
            "` to turn it off without uninstalling.\n";
    out << text;
    return {};
}

Status run_action(const PluginsAction& action, std::ostream& out)
{
    // Only an install needs the plugins folder: the other actions create
    // nothing (and so a failed one leaves no trace, and listing works on a
    // read-only folder).
    auto paths = std::holds_alternative<AddPlugin>(action) ? plugin_store_paths() : plugin_store_location();
    if (!paths) return std::move(paths).error();
    return std::visit(
        [&](const auto& a) -> Status {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ListPlugins>) {
                return list_plugins(*paths, out);
            } else if constexpr (std::is_same_v<A, AddPlugin>) {
                return add_plugin(*paths, a, out);
            } else if constexpr (std::is_same_v<A, RemovePlugin>) {
                if (Status s = remove_plugin(*paths, a.name); !s) return s;
                out << "\u2713 removed " << shown(a.name) << "\n";
                return {};
            } else {
                constexpr bool enable = std::is_same_v<A, EnablePlugin>;
                if (Status s = set_plugin_enabled(paths->plugins_file, a.name, enable); !s) return s;
                out << "\u2713 " << (enable ? "enabled" : "disabled") << " " << shown(a.name) << "\n";
                return {};
            }
        },
        action);
}

} // namespace

int run_plugins_command(const PluginsAction& action, std::ostream& out, std::ostream& err)
{
    Status done = run_action(action, out);
    out.flush();
    if (done) return 0;
    // The chain may quote a plugin's manifest name.
    err << "error: " << shown(done.error().full()) << "\n";
    err.flush();
    return 1;
}

int run_plugins_command(const PluginsAction& action) { return run_plugins_command(action, std::cout, std::cerr); }

} // namespace velto::tui
