#include "program/desktop_program.hpp"

#include <atomic>

#include "app/startup.hpp"
#include "shared/app_state.hpp"
#include "shared/workers.hpp"
#include "bridge/bridge.hpp"
#include "bridge/commands.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "data/sampler.hpp"
#include "program/app_tray.hpp"
#include "program/desktop_shell.hpp"
#include "program/hooks.hpp"
#include "window/navigation.hpp"
#include "window/page_server.hpp"
#include "window/window_state.hpp"

namespace velto::gui {

struct DesktopProgram::Parts {
    Parts(AppContext c, Desktop& d) : context(std::move(c)), desktop(d) {}

    AppContext context;
    Desktop& desktop;
    ProgramSession session;
    std::shared_ptr<SamplerStop> sampler_stop;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LinkRule> links;
    std::unique_ptr<PageServer> server;
    std::unique_ptr<DesktopShell> shell;
    std::unique_ptr<SerialWorker> plugin_store;
    std::unique_ptr<ThreadPerJob> background;
    std::unique_ptr<SerialWorker> settings_file;
    std::unique_ptr<CommandContext> commands;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<AppHooks> hooks;
    MainWindow* window = nullptr;
};

Result<std::unique_ptr<DesktopProgram>> DesktopProgram::start(AppContext context, Desktop& desktop)
{
    auto parts = std::make_unique<Parts>(std::move(context), desktop);

    LoadedConfig loaded_config = load_config_or_defaults();
    Config config = std::move(loaded_config.config);
    LoadedSettings loaded_settings = load_user_settings_noticed();
    UserSettings settings = std::move(loaded_settings.settings);
    std::vector<std::string> start_notices;
    for (auto& notice : {loaded_config.notice, loaded_settings.notice})
        if (notice) start_notices.push_back(*notice);

    parts->session = start_program_session(config, settings, "gui");

    auto sampler = start_sampler(config, std::make_shared<std::atomic<std::uint64_t>>(sampling_interval_ms(config)));
    if (!sampler) return std::move(sampler).error();
    parts->sampler_stop = sampler->stop;

    parts->state = std::make_unique<AppState>(AppState{
        std::make_shared<Guarded<Snapshot>>(initial_snapshot()),
        std::move(config),
        std::make_shared<Guarded<UserSettings>>(std::move(settings)),
        parts->session.telemetry,
        std::move(start_notices),
    });
    parts->links = std::make_unique<LinkRule>(parts->context.link_open_pattern);
    parts->server = std::make_unique<PageServer>(parts->context, assets::page, system_random_nonce);
    parts->shell = std::make_unique<DesktopShell>(desktop, *parts->links);
    parts->plugin_store = std::make_unique<SerialWorker>("plugin-store");
    parts->background = std::make_unique<ThreadPerJob>("update-check");
    parts->settings_file = std::make_unique<SerialWorker>("settings-save");
    parts->commands.reset(new CommandContext{
        *parts->state, *parts->shell, *parts->plugin_store, *parts->background, *parts->settings_file, {}});
    parts->bridge = std::make_unique<Bridge>(*parts->commands, parts->context.bridge_global, std::string(kPageOrigin));
    parts->hooks = std::make_unique<AppHooks>(desktop, *parts->bridge, *parts->state, std::move(sampler->snapshots));
    return std::unique_ptr<DesktopProgram>(new DesktopProgram(std::move(parts)));
}

DesktopProgram::DesktopProgram(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

DesktopProgram::~DesktopProgram() = default;

const AppContext& DesktopProgram::context() const { return parts_->context; }

void DesktopProgram::open_window()
{
    Parts& p = *parts_;
    if (p.window) return;
    AppHooks* hooks = p.hooks.get();
    p.window = &p.desktop.create_main_window({
        p.context,
        *p.server,
        *p.bridge,
        *p.links,
        window_state_path(p.context.identifier),
        {
            [hooks] { return hooks->handle_window_close(); },
            [hooks](bool shown) { hooks->on_window_shown(shown); },
            [hooks](const std::string& why) { hooks->on_page_process_ended(why); },
        },
    });
    p.bridge->connect(p.window);
    p.shell->set_window(p.window);
    p.hooks->set_window(p.window);
    p.shell->set_tray_switch([hooks](bool enabled) { hooks->on_tray_enabled_changed(enabled); });
    p.hooks->setup_app();
}

void DesktopProgram::on_later_launch(const std::vector<std::string>& args, const std::string& cwd)
{
    parts_->hooks->on_second_instance(args, cwd);
}

void DesktopProgram::finish()
{
    Parts& p = *parts_;
    end_program_session(p.session);
    // A save still on its way, or one that failed, gets one more try: what
    // the user chose is not to be lost with the program's end.
    save_unsaved_settings(*p.commands, kSettingsLockWait + std::chrono::seconds(1));
    if (p.window) p.window->save_state();
    remove_app_tray();
    end_sampler_and_plugins(*p.sampler_stop);
}

} // namespace velto::gui
