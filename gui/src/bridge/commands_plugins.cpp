// Plugin store commands. They run one at a time on the store's own thread:
// an install starts the plugin and waits for its manifest, which must not
// hold up the window, and no two commands interleave their rewrites of
// plugins.toml.
#include "bridge/commands.hpp"
#include "core/json_write.hpp"
#include "plugin/excerpt.hpp"
#include "plugin/install.hpp"
#include "plugin/store.hpp"

namespace velto::gui {
namespace {

// The members of a plugin list entry, inside an object the caller opened.
void write_entry_members(JsonWriter& w, const PluginListEntry& e)
{
    w.field("name", e.name)
        .field("binary_path", display_path(e.binary_path))
        .field("description", e.description)
        .field("version", e.version)
        .field("author", e.author);
    w.key("args").begin_array();
    for (const std::string& arg : e.args) w.string(arg);
    w.end_array().field("enabled", e.enabled);
}

void write_entry(JsonWriter& w, const PluginListEntry& e)
{
    w.begin_object();
    write_entry_members(w, e);
    w.end_object();
}

template <class Job>
void on_store_thread(CommandContext& c, const Reply& reply, Job job)
{
    Status posted = c.plugin_store.post([reply, job = std::move(job)]() mutable { reply(job()); });
    if (!posted)
        reply(CommandAnswer::error(Error(posted.error()).context("the plugin store could not be reached").full()));
}

// Errors are answered whole: "write …/plugins.toml: Read-only file system".
CommandAnswer failure(const Error& e) { return CommandAnswer::error(e.full()); }

CommandAnswer answer(const Status& s) { return s ? CommandAnswer::null() : failure(s.error()); }

// What the window offers for it: the plugin list's uninstall button.
std::string uninstall_in_the_list_first(const std::string&) { return "uninstall it in the plugin list (\u2715) first"; }

} // namespace

void PickedPaths::add(const std::string& path)
{
    std::lock_guard lock(mutex_);
    paths_.insert(path);
}

bool PickedPaths::contains(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return paths_.contains(path);
}

void plugins_list(CommandContext& c, const CommandArgs&, const Reply& reply)
{
    on_store_thread(c, reply, [] {
        auto paths = plugin_store_location(); // reading creates nothing
        if (!paths) return failure(paths.error());
        auto entries = load_managed_plugins(paths->plugins_file);
        if (!entries) return failure(entries.error());
        JsonWriter w;
        w.begin_array();
        for (const ManagedPluginEntry& entry : *entries) write_entry(w, plugin_list_entry(entry, paths->plugins_dir));
        w.end_array();
        return CommandAnswer::value(w.take());
    });
}

void plugins_add(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto path = args.get<std::string>("plugins_add", "path");
    if (!path) return reply(CommandAnswer::error(path.error().message()));
    auto plugin_args = args.get<std::vector<std::string>>("plugins_add", "args");
    if (!plugin_args) return reply(CommandAnswer::error(plugin_args.error().message()));

    // Installing runs the file: only what the user chose in the picker.
    if (!c.picked_paths.contains(*path))
        return reply(CommandAnswer::error("not chosen in the plugin file picker: " + *path));

    on_store_thread(c, reply, [path = std::move(*path), plugin_args = std::move(*plugin_args)] {
        auto paths = plugin_store_paths();
        if (!paths) return failure(paths.error());
        auto installed = install_plugin(*paths, path, plugin_args, uninstall_in_the_list_first);
        if (!installed) return failure(installed.error());
        JsonWriter w;
        w.begin_object();
        write_entry_members(w, installed->entry);
        // A probe that got no reply: the entry, and what the probe saw. That
        // names the file and may quote the plugin's output, so it is escaped
        // as any plugin text a message quotes.
        if (const auto& probe = installed->probe_failure) {
            const std::string saw = probe->full();
            w.field("probe_failure", log_excerpt(saw, saw.size()));
        }
        w.end_object();
        return CommandAnswer::value(w.take());
    });
}

void plugins_remove(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto name = args.get<std::string>("plugins_remove", "name");
    if (!name) return reply(CommandAnswer::error(name.error().message()));
    on_store_thread(c, reply, [name = std::move(*name)] {
        auto paths = plugin_store_paths();
        if (!paths) return failure(paths.error());
        return answer(remove_plugin(*paths, name));
    });
}

void plugins_set_enabled(CommandContext& c, const CommandArgs& args, const Reply& reply)
{
    auto name = args.get<std::string>("plugins_set_enabled", "name");
    if (!name) return reply(CommandAnswer::error(name.error().message()));
    auto enabled = args.get<bool>("plugins_set_enabled", "enabled");
    if (!enabled) return reply(CommandAnswer::error(enabled.error().message()));
    on_store_thread(c, reply, [name = std::move(*name), enabled = *enabled] {
        auto paths = plugin_store_paths();
        if (!paths) return failure(paths.error());
        return answer(set_plugin_enabled(paths->plugins_file, name, enabled));
    });
}

} // namespace velto::gui
