#include "gtk/gtk_run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shared/app_context.hpp"
#include "core/log.hpp"
#include "gtk/engine_tuning.hpp"
#include "gtk/gtk_desktop.hpp"
#include "gtk/tray_icon_folder.hpp"
#include "program/command_line.hpp"
#include "program/desktop_program.hpp"

namespace velto::gui {
namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "velto-gui: %s\n", message.c_str());
    std::fflush(stderr);
    _exit(kFailedStartStatus);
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

struct Launches {
    DesktopProgram* program = nullptr;
    bool window_opened = false;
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
    auto* launches = static_cast<Launches*>(data);
    if (launches->window_opened) {
        const char* cwd = g_application_command_line_get_cwd(command_line);
        launches->program->on_later_launch(command_line_args(command_line), cwd ? cwd : "");
        return 0;
    }
    launches->window_opened = true;
    launches->program->open_window();
    return 0;
}

void on_activate(GApplication*, gpointer data)
{
    auto* launches = static_cast<Launches*>(data);
    if (launches->window_opened) launches->program->on_later_launch({}, "");
}

} // namespace

void run(int argc, char** argv)
{
    // Answered before any display, thread or file is touched.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (const auto answer = command_line_answer(args)) {
        FILE* out = answer->refused ? stderr : stdout;
        std::fwrite(answer->text.data(), 1, answer->text.size(), out);
        std::fflush(out);
        std::exit(answer->exit_status);
    }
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
    GtkApplication* app = gtk_application_new(context->identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        const std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        fail("error building Velto GUI: " + why);
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        g_application_run(G_APPLICATION(app), argc, argv);
        std::fflush(stdout);
        _exit(0);
    }

    // Kept to the process's end: detached threads may still reach them.
    auto* desktop = new GtkDesktop(app);
    auto started = DesktopProgram::start(std::move(*context), *desktop);
    if (!started) fail(started.error().message());
    DesktopProgram* program = started->release();
    auto* launches = new Launches{program};

    g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), launches);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), launches);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);

    program->finish();
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (sampler, forwarder, telemetry) end with the process.
    _exit(status);
}

} // namespace velto::gui
