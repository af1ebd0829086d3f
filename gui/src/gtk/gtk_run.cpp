#include "gtk/gtk_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "shared/app_context.hpp"
#include "core/log.hpp"
#include "gtk/engine_tuning.hpp"
#include "gtk/gtk_desktop.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/tray_icon_folder.hpp"
#include "program/command_line.hpp"
#include "program/desktop_program.hpp"
#include "program/program_start.hpp"

namespace velto::gui::gtk {
namespace {

[[noreturn]] void fail(const std::string& message)
{
    report_failed_start(message);
    _exit(kFailedStartStatus);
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

// A logout ends the program with SIGTERM, and a SIGHUP right after it; a
// closed terminal it was started from, with SIGHUP. It leaves through the
// event loop, as a quit does, so that what the user chose is saved, the
// window's place too, and the plugins are ended; then it ends by the first
// of them, as whoever sent it expects. A repeat meanwhile changes nothing.
struct Termination {
    GApplication* app = nullptr;
    int signal = 0; // the first request; 0 while none came
};

struct TerminationRequest {
    Termination* termination;
    int signal;
};

gboolean on_termination_request(gpointer data)
{
    const auto* request = static_cast<TerminationRequest*>(data);
    Termination& termination = *request->termination;
    if (termination.signal == 0) termination.signal = request->signal;
    g_application_quit(termination.app);
    return G_SOURCE_CONTINUE;
}

// A signal the program was started to ignore (SIGHUP under nohup) stays ignored.
bool ignored(int number)
{
    struct sigaction current {};
    return ::sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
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

    auto context = build_context_on_large_stack();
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
    auto* termination = new Termination{G_APPLICATION(app)};
    for (const int number : {SIGTERM, SIGHUP})
        if (!ignored(number))
            g_unix_signal_add(number, on_termination_request, new TerminationRequest{termination, number});
    const int status = g_application_run(G_APPLICATION(app), argc, argv);

    // Work posted from now on is dropped, and a thread waiting for the main
    // thread is let go.
    close_main_queue();
    program->finish();
    std::fflush(stdout);
    std::fflush(stderr);
    if (termination->signal != 0) {
        std::signal(termination->signal, SIG_DFL);
        std::raise(termination->signal);
    }
    // Detached threads (sampler, forwarder, telemetry) end with the process.
    _exit(status);
}

} // namespace velto::gui::gtk
