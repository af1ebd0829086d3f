/*
 * Runs the plugin set. The constructor stamps plugins.toml and builds records from the configured
 * list plus the managed registry. start_all spawns the entries still waiting to start, and each
 * poll pass gives every due plugin a turn: a dead plugin is respawned once its backoff has passed,
 * then the plugin is polled. reload_if_changed compares file stamps; on a change it shuts every
 * child down and rebuilds the list. The free functions turn the sampler's process list into a poll
 * request and fold the plugins' replies back into it.
 */
#include "plugin/manager.hpp"

#include <unordered_map>

#include "config/user_dir.hpp"
#include "core/log.hpp"
#include "plugin/host.hpp"

namespace velto {
namespace {

const log::Logger kPluginLog("plugin", log::Owner::Program);
const log::Logger kDataLog("data", log::Owner::Program);

} // namespace

// Keyed by the count of earlier restarts. mark_dead raises the count before this is checked, so a
// first death waits 2 s, then 4, 8 and 16 s, and 30 s from the fifth restart on.
std::chrono::seconds respawn_backoff(std::uint32_t restart_count)
{
    switch (restart_count) {
    case 0:
    case 1: return std::chrono::seconds(2);
    case 2: return std::chrono::seconds(4);
    case 3: return std::chrono::seconds(8);
    case 4: return std::chrono::seconds(16);
    default: return std::chrono::seconds(30);
    }
}

PollRequest build_poll_request(const std::vector<ProcessStats>& processes, std::uint64_t timestamp_ms)
{
    PollRequest request;
    request.timestamp_ms = timestamp_ms;
    request.processes.reserve(processes.size());
    // Only pid, name and VRAM bytes go into the request.
    for (const ProcessStats& p : processes) request.processes.push_back({p.pid, p.name, p.vram_bytes});
    return request;
}

void merge_plugin_annotations(const std::vector<PluginStatus>& statuses, std::vector<ProcessStats>& processes)
{
    // A lookup per annotation rather than a scan of the whole list, built on
    // the first one; the first process with a pid keeps it, as a scan would.
    std::unordered_map<std::uint32_t, ProcessStats*> by_pid;
    for (const PluginStatus& status : statuses) {
        // response is the last good reply, so a plugin that is failing now still applies its
        // earlier annotations.
        if (!status.response) continue;
        for (const ProcessAnnotation& note : status.response->process_annotations) {
            // The map is built at the first annotation, so a cycle with none builds no map;
            // emplace keeps the first process when pids repeat.
            if (by_pid.empty())
                for (ProcessStats& p : processes) by_pid.emplace(p.pid, &p);
            auto found = by_pid.find(note.pid);
            // Annotations for pids that are not in the list are ignored.
            if (found == by_pid.end()) continue;
            ProcessStats& target = *found->second;
            if (note.label) target.plugin_label = *note.label;
            // A category or AI-state text that is not in its table leaves the field as it was.
            if (note.category)
                if (auto category = enum_from_text(kCategoryNoteTexts, *note.category)) target.category = *category;
            if (note.ai_state)
                if (auto state = enum_from_text(kAiActivityTexts, *note.ai_state)) target.ai_state = *state;
        }
    }
}

PluginManager::PluginManager(std::vector<PluginConfig> configured, std::optional<PluginStorePaths> store,
                             std::optional<std::filesystem::path> command_dir, PluginClock& clock, Start start)
    : configured_(std::move(configured)), store_(std::move(store)), command_dir_(std::move(command_dir)), clock_(clock)
{
    // Stamped before the file is read, so an edit made while the plugins
    // start is seen at the first check rather than lost.
    if (store_) seen_stamp_ = platform::file_stamp(store_->plugins_file);
    // Records start with no child; with Start::Later, nothing is spawned until start_all.
    plugins_ = build_plugin_processes(plugin_list());
    if (start == Start::Now) start_all();
}

PluginManager::~PluginManager() { shut_down_children(/*always_pause=*/false); }

std::vector<PluginConfig> PluginManager::plugin_list() const
{
    // Configured entries come first, then managed ones. This order sets the plugin indices and the
    // merge order, in which a later plugin wins a field.
    std::vector<PluginConfig> list = configured_;
    if (store_) {
        std::vector<PluginConfig> managed = managed_plugin_configs(store_->plugins_file);
        list.insert(list.end(), std::make_move_iterator(managed.begin()), std::make_move_iterator(managed.end()));
    }
    return list;
}

void PluginManager::start_list(const std::vector<PluginConfig>& list)
{
    plugins_ = build_plugin_processes(list);
    start_all();
}

void PluginManager::start_all()
{
    // Entries that already have a child, or are not in Starting state, are passed over, so a
    // second call spawns nothing twice. A failed spawn marks the entry Crashed, which leaves it to
    // the respawn path.
    for (PluginProcess& plugin : plugins_)
        if (!plugin.child && plugin.state == PluginState::Starting) spawn_plugin(plugin, command_dir_, clock_);
}

void PluginManager::check_plugins_file() { (void)reload_if_changed(); }

bool PluginManager::plugins_file_changed() const
{
    return store_ && platform::file_stamp(store_->plugins_file) != seen_stamp_;
}

bool PluginManager::reload_if_changed()
{
    if (!store_) return false;
    std::optional<platform::FileStamp> stamp = platform::file_stamp(store_->plugins_file);
    // The stamp is read before the reload and stored after it, so an edit made while reloading
    // shows up as a further change at the next check.
    if (stamp == seen_stamp_) return false;
    // A vanished file reloads once, without the managed plugins; its return, once more.
    reload_plugins();
    seen_stamp_ = stamp;
    return true;
}

void PluginManager::reload_plugins()
{
    std::vector<PluginConfig> list = plugin_list();
    kDataLog.info("plugins.toml changed, reloading plugin manager ({} plugin(s))", list.size());
    // The old children are shut down before the new list starts, so two copies of a plugin never
    // run side by side.
    shut_down_children(/*always_pause=*/true);
    start_list(list);
}

void PluginManager::shut_down_children(bool always_pause)
{
    // Every line goes out before anything waits, and none of these writes
    // may block: a plugin that stopped reading just misses its line.
    const platform::Deadline no_wait = std::chrono::steady_clock::now();
    bool any_child = false;
    for (PluginProcess& plugin : plugins_) {
        if (!plugin.child) continue;
        any_child = true;
        platform::ChildProcess& process = plugin.child->process;
        if (!process.has_stdin()) continue;
        // The unsent tail of a timed-out request goes out first, so the shutdown line starts on a
        // line of its own.
        std::string pending = std::move(plugin.child->unsent);
        pending += kShutdownLine;
        (void)process.write_input(pending, no_wait);
        process.close_stdin();
    }
    // One grace period covers all children, not one each.
    if (any_child || always_pause) clock_.sleep_for(kShutdownGrace);
    for (PluginProcess& plugin : plugins_) {
        if (!plugin.child) continue;
        // After the grace period, every child is terminated and reaped whether or not it exited.
        plugin.child->process.terminate_and_reap();
        plugin.child.reset();
    }
}

void PluginManager::poll_all_plugins(const std::vector<ProcessStats>& processes)
{
    if (plugins_.empty()) return;
    // The timestamp given here is discarded; encode_request stamps the line with clock time.
    poll_all_plugins(build_poll_request(processes, 0).processes, {}, nullptr);
}

void PluginManager::poll_all_plugins(std::vector<PollProcess> processes, const PollPassObserver& observer,
                                     const std::atomic<bool>* cancel)
{
    // Encoded once, and only when some plugin is asked this cycle: with no
    // plugin running, the process list is not turned into JSON for nothing.
    std::optional<std::string> request;
    const auto request_line = [&]() -> const std::string& {
        // processes is moved into the encoding at the first call; later calls reuse the cached
        // line.
        if (!request) request = encode_request(std::move(processes));
        return *request;
    };
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (!turn_due(i)) continue;
        // A false return stops the pass before plugin i, so the plugins after it go unpolled this
        // cycle.
        if (observer.before && !observer.before(i)) return;
        take_turn(i, request_line, cancel);
        if (observer.after) observer.after(i);
    }
}

bool PluginManager::turn_due(std::size_t index)
{
    const PluginProcess& plugin = plugins_.at(index);
    // Every plugin that has not crashed is due each pass; a crashed one only once its backoff has
    // passed.
    return plugin.state != PluginState::Crashed || respawn_due(plugin);
}

void PluginManager::take_turn(std::size_t index, const std::function<const std::string&()>& request,
                              const std::atomic<bool>* cancel)
{
    PluginProcess& plugin = plugins_.at(index);
    if (plugin.state == PluginState::Crashed) respawn(plugin);
    // A respawn that failed leaves no child, so there is no poll and no request is encoded for it.
    if (plugin.child) (void)poll_plugin(plugin, request(), clock_, cancel);
}

std::string PluginManager::encode_request(std::vector<PollProcess> processes)
{
    PollRequest pass;
    pass.processes = std::move(processes);
    pass.timestamp_ms = clock_.unix_ms();
    return encode_poll_request(pass);
}

bool PluginManager::respawn_due(const PluginProcess& plugin)
{
    // With no recorded death time, there is no wait.
    if (!plugin.died_at) return true;
    // The wait is truncated to whole seconds: 1.9 s counts as 1 s and is not yet past a 2 s
    // backoff.
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - *plugin.died_at);
    return waited >= respawn_backoff(plugin.restart_count);
}

void PluginManager::respawn(PluginProcess& plugin)
{
    kPluginLog.info("Respawning plugin '{}' (attempt {})", plugin.config.name, plugin.restart_count + 1);
    spawn_plugin(plugin, command_dir_, clock_);
}

PluginStatus PluginManager::plugin_status(std::size_t index) const
{
    const PluginProcess& plugin = plugins_.at(index);
    PluginStatus status;
    status.name = plugin.config.name;
    // The display name is the manifest's once a reply has named the plugin, else the configured
    // name.
    status.display_name = plugin.manifest ? plugin.manifest->name : plugin.config.name;
    status.response = plugin.last_response;
    status.state = plugin.state;
    return status;
}

std::vector<PluginStatus> PluginManager::plugin_statuses() const
{
    std::vector<PluginStatus> statuses;
    statuses.reserve(plugins_.size());
    for (std::size_t i = 0; i < plugins_.size(); ++i) statuses.push_back(plugin_status(i));
    return statuses;
}

std::vector<PluginStatus> PluginManager::poll_and_merge(std::vector<ProcessStats>& processes)
{
    poll_all_plugins(processes);
    std::vector<PluginStatus> statuses = plugin_statuses();
    // Statuses are taken after the poll, so this cycle's replies are the ones merged.
    merge_plugin_annotations(statuses, processes);
    return statuses;
}

std::unique_ptr<PluginStep> start_plugins(std::vector<PluginConfig> configured)
{
    std::optional<PluginStorePaths> store;
    if (auto paths = plugin_store_paths()) store = std::move(paths).value();
    std::optional<std::filesystem::path> command_dir;
    // With no store, only configured plugins run, and bare commands are looked for in the user
    // config dir's plugins folder, when there is one.
    if (store)
        command_dir = store->plugins_dir;
    else if (auto base = user_config_dir())
        command_dir = *base / "plugins";
    // Start::Later: the constructor builds the list but spawns no child.
    return PluginHost::start(std::make_unique<PluginManager>(std::move(configured), std::move(store),
                                                             std::move(command_dir), system_plugin_clock(),
                                                             PluginManager::Start::Later));
}

} // namespace velto
