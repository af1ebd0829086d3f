#include "program/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/startup.hpp"
#include "shared/app_context.hpp"
#include "shared/app_state.hpp"
#include "shared/workers.hpp"
#include "bridge/bridge.hpp"
#include "bridge/commands.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "core/log.hpp"
#include "core/version.hpp"
#include "data/sampler.hpp"
#include "platform/process.hpp"
#include "program/gtk_shell.hpp"
#include "program/hooks.hpp"
#include "telemetry/client.hpp"
#include "tray/app_tray.hpp"
#include "tray/tray_icon_folder.hpp"
#include "window/engine_tuning.hpp"
#include "window/main_window.hpp"
#include "window/page_server.hpp"
#include "window/system_open.hpp"
#include "window/window_state.hpp"

namespace velto::gui {
namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;
constexpr int kPanicStatus = 101;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "velto-gui: %s\n", message.c_str());
    std::fflush(stderr);
    _exit(kPanicStatus);
}

// The context is built on a thread of its own with a large stack, and waited for.
Result<AppContext> build_context_on_big_stack()
{
    struct Job {
        std::optional<Result<AppContext>> result;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            static_cast<Job*>(data)->result = build_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail("unable to create thread with 8MiB stack");
    if (pthread_join(thread, nullptr) != 0 || !job.result) fail("the context thread did not finish");
    return std::move(*job.result);
}

struct Program {
    AppContext context;
    GtkApplication* app = nullptr;
    ProgramSession session;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LinkRule> links;
    std::unique_ptr<PageServer> server;
    std::unique_ptr<GtkShell> shell;
    std::unique_ptr<SerialWorker> plugin_store;
    std::unique_ptr<ThreadPerJob> background;
    std::unique_ptr<CommandContext> commands;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<AppHooks> hooks;
    bool window_created = false;
};

std::vector<std::string> command_line_args(GApplicationCommandLine* command_line)
{
    std::vector<std::string> args;
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(command_line, &argc);
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    return args;
}

// The first command line is this launch's own; every later one comes from a
// second launch that handed over to us.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* program = static_cast<Program*>(data);
    if (program->window_created) {
        const char* cwd = g_application_command_line_get_cwd(command_line);
        program->hooks->on_second_instance(command_line_args(command_line), cwd ? cwd : "");
        return 0;
    }
    program->window_created = true;
    create_main_window({
        program->app,
        program->context,
        *program->server,
        *program->bridge,
        *program->links,
        window_state_path(program->context.identifier),
        [program] { return program->hooks->handle_window_close(); },
    });
    program->hooks->setup_app();
    return 0;
}

void on_activate(GApplication*, gpointer data)
{
    if (static_cast<Program*>(data)->window_created) show_main_window();
}

// The exit hook: the session's end, then the worker's stop; nothing waits
// for the last post.
void handle_run_event_exit(Program& program)
{
    end_program_session(program.session);
    save_main_window_state();
    remove_app_tray();
}

} // namespace

void run(int argc, char** argv)
{
    remove_tray_folder_on_ending_signals();
    tune_web_engine();
    log::init_logging("velto");

    auto context = build_context_on_big_stack();
    if (!context) fail("could not build the application context: " + context.error().full());

    // The single-instance check comes before any thread or plugin starts: a
    // second launch hands over and leaves without sampling anything.
    if (!gtk_init_check(&argc, &argv)) fail("error building Velto GUI: cannot open the display");
    // The page is dark; what the toolkit draws for it (a list's popup) follows.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    auto program = std::make_unique<Program>();
    program->context = std::move(*context);
    program->app = gtk_application_new(program->context.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(program->app), nullptr, &error)) {
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        fail("error building Velto GUI: " + why);
    }
    if (g_application_get_is_remote(G_APPLICATION(program->app))) {
        g_application_run(G_APPLICATION(program->app), argc, argv);
        std::fflush(stdout);
        _exit(0);
    }

    LoadedConfig loaded_config = load_config_or_defaults();
    Config config = std::move(loaded_config.config);
    LoadedSettings loaded_settings = load_user_settings_noticed();
    UserSettings settings = std::move(loaded_settings.settings);
    std::vector<std::string> start_notices;
    for (auto& notice : {loaded_config.notice, loaded_settings.notice})
        if (notice) start_notices.push_back(*notice);

    program->session = start_program_session(config, settings, "gui");

    auto sampler = start_sampler(config, std::make_shared<std::atomic<std::uint64_t>>(sampling_interval_ms(config)));
    if (!sampler) fail(sampler.error().message());

    program->state = std::make_unique<AppState>(AppState{
        std::make_shared<Guarded<Snapshot>>(initial_snapshot()),
        std::move(config),
        std::make_shared<Guarded<UserSettings>>(std::move(settings)),
        program->session.telemetry,
        std::move(start_notices),
    });
    program->links = std::make_unique<LinkRule>(program->context.link_open_pattern);
    program->server = std::make_unique<PageServer>(program->context, assets::page, system_random_nonce);
    program->shell = std::make_unique<GtkShell>(program->app, *program->links);
    program->plugin_store = std::make_unique<SerialWorker>("plugin-store");
    program->background = std::make_unique<ThreadPerJob>("update-check");
    program->commands.reset(
        new CommandContext{*program->state, *program->shell, *program->plugin_store, *program->background, {}});
    program->bridge =
        std::make_unique<Bridge>(*program->commands, program->context.bridge_global, "velto://localhost/");
    program->hooks =
        std::make_unique<AppHooks>(program->app, *program->bridge, *program->state, std::move(sampler->snapshots));

    g_signal_connect(program->app, "command-line", G_CALLBACK(on_command_line), program.get());
    g_signal_connect(program->app, "activate", G_CALLBACK(on_activate), program.get());
    const int status = g_application_run(G_APPLICATION(program->app), argc, argv);

    handle_run_event_exit(*program);
    end_sampler_and_plugins(*sampler->stop);
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (sampler, forwarder, telemetry) end with the process.
    _exit(status);
}

} // namespace velto::gui
