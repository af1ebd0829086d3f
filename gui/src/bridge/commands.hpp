#pragma once
// The 23 commands the page may call. Each reads its arguments first (the
// first bad key answers the call and nothing runs), then answers once
// through its reply, which may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_state.hpp"
#include "shared/shell.hpp"
#include "shared/workers.hpp"
#include "bridge/command_args.hpp"

namespace velto::gui {

// One answer: a JSON value (its text) or an error text.
struct CommandAnswer {
    bool ok = true;
    std::string text;

    static CommandAnswer value(std::string json) { return {true, std::move(json)}; }
    static CommandAnswer null() { return {true, "null"}; }
    static CommandAnswer error(std::string message) { return {false, std::move(message)}; }

    bool operator==(const CommandAnswer&) const = default;
};

using Reply = std::function<void(CommandAnswer)>;

// Paths the file picker returned in this run: the only ones plugins_add
// installs, so a page that was made to send some other path installs nothing.
class PickedPaths {
public:
    void add(const std::string& path);
    bool contains(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

// A settings save is written once the saves have stopped for this long, so a
// drag or a run of quick changes writes the file once.
inline constexpr std::chrono::milliseconds kSettingsQuietPeriod{2000};

// The settings saves whose record is in memory but not written yet.
struct PendingSettingsSaves {
    std::mutex mutex;
    // Each is answered by the next write, which carries its record, with that write's outcome.
    std::vector<Reply> waiting;
    // The newest save: only the end of its quiet period writes.
    std::uint64_t newest = 0;
};

struct CommandContext {
    AppState& state;
    Shell& shell;
    Executor& plugin_store; // one job at a time, off the main thread
    Executor& background;   // the update check
    // Writes settings.toml one save at a time, off the main thread: a lock
    // another program holds on it must not stop the window.
    Executor& settings_file;
    PickedPaths picked_paths;
    // The update check in flight, which every check_for_update meanwhile joins.
    SharedRun<CommandAnswer> update_check = {};
    std::shared_ptr<PendingSettingsSaves> pending_saves = std::make_shared<PendingSettingsSaves>();
};

using CommandHandler = void (*)(CommandContext&, const CommandArgs&, const Reply&);

// Process kill
void kill_process(CommandContext&, const CommandArgs&, const Reply&);
void kill_processes(CommandContext&, const CommandArgs&, const Reply&);
// Settings and telemetry
void get_settings(CommandContext&, const CommandArgs&, const Reply&);
void save_settings(CommandContext&, const CommandArgs&, const Reply&);
void get_telemetry_prompted(CommandContext&, const CommandArgs&, const Reply&);
void set_telemetry_choice(CommandContext&, const CommandArgs&, const Reply&);
void track_event(CommandContext&, const CommandArgs&, const Reply&);
// What could not be read at start, as a list of texts for the page to show.
void get_start_notices(CommandContext&, const CommandArgs&, const Reply&);
// Plugin store
void plugins_list(CommandContext&, const CommandArgs&, const Reply&);
void plugins_add(CommandContext&, const CommandArgs&, const Reply&);
void plugins_remove(CommandContext&, const CommandArgs&, const Reply&);
void plugins_set_enabled(CommandContext&, const CommandArgs&, const Reply&);
// Window and information
void show_window(CommandContext&, const CommandArgs&, const Reply&);
void toggle_window_visibility(CommandContext&, const CommandArgs&, const Reply&);
void quit_app(CommandContext&, const CommandArgs&, const Reply&);
void open_url(CommandContext&, const CommandArgs&, const Reply&);
void open_manual(CommandContext&, const CommandArgs&, const Reply&);
void get_app_version(CommandContext&, const CommandArgs&, const Reply&);
void get_platform_info(CommandContext&, const CommandArgs&, const Reply&);
void get_gpu_info(CommandContext&, const CommandArgs&, const Reply&);
void get_snapshot(CommandContext&, const CommandArgs&, const Reply&);
// The two that wait for something slow
void check_for_update(CommandContext&, const CommandArgs&, const Reply&);
void plugins_pick_file(CommandContext&, const CommandArgs&, const Reply&);

// The text of a settings record as get_settings answers it.
std::string user_settings_json(const UserSettings& settings);

// Writes what save_settings and set_telemetry_choice kept in memory but
// did not write yet (a save in its quiet period, or one that failed), and
// waits for it up to `wait`: for the end of the program. False when
// something is still unsaved.
bool save_unsaved_settings(CommandContext& c, std::chrono::milliseconds wait);

} // namespace velto::gui
