// velto-tui: the terminal monitor.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "core/channel.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "platform/arguments.hpp"
#include "platform/console.hpp"
#include "platform/heap.hpp"
#include "platform/standard_text.hpp"
#include "term/events.hpp"
#include "term/session.hpp"
#include "term/terminal.hpp"
#include "model/user_choices.hpp"
#include "tui/app.hpp"
#include "tui/cli.hpp"
#include "tui/colour_warning.hpp"
#include "tui/input.hpp"
#include "tui/keys.hpp"
#include "tui/log_file.hpp"
#include "tui/main_loop.hpp"
#include "tui/plugins_command.hpp"
#include "tui/start_screens.hpp"
#include "tui/update_checker.hpp"

namespace {

using namespace velto;

const log::Logger kLog(std::string("velto_tui"));

template <class Body>
void spawn_detached(Body&& body)
{
    try {
        std::thread(std::forward<Body>(body)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

// From the terminal set-up to the restored terminal. Errors end the program
// with exit code 1; the session's guard restores the terminal on that way
// out too. What the user is to be told once the full screen is gone goes to
// `notices`.
Status run_interface(Config config, tui::HistoryRings rings, tui::SharedInterval interval,
                     Sender<tui::AppEvent> input_sender, Receiver<tui::AppEvent> events,
                     std::vector<std::string>& notices)
{
    auto session = term::Session::enter();
    if (!session) return std::move(session).error();
    term::Terminal terminal;
    if (Status cleared = terminal.clear(); !cleared) return cleared;

    // The start screens read the terminal themselves; the input thread takes
    // the reader over only afterwards, so no key meant for them ever reaches
    // the dashboard.
    term::EventReader reader;
    if (Status shown = tui::run_size_notice(terminal, reader); !shown) return shown;

    LoadedSettings loaded = load_user_settings_noticed();
    UserSettings settings = std::move(loaded.settings);
    // Told once the terminal is back, as it stands then: a save may have moved
    // keys, replaced lines or kept the file aside meanwhile.
    SettingsSaveReport saves;
    struct TellAtEnd {
        const SettingsFindings& found;
        const SettingsSaveReport& saves;
        std::vector<std::string>& notices;
        ~TellAtEnd()
        {
            if (auto notice = settings_notice(found, saves)) notices.push_back(*notice);
        }
    } tell_at_end{loaded.findings, saves, notices};
    // Only the keys this run changes are saved; the others keep what the
    // file holds then, which the desktop program may have changed meanwhile.
    SettingsKeys changed;
    if (!settings.telemetry_prompted) {
        auto answer = tui::run_telemetry_consent(terminal, reader);
        if (!answer) return std::move(answer).error();
        settings.telemetry_enabled = *answer;
        settings.telemetry_prompted = true;
        changed.set(*settings_key_index("telemetry_enabled")).set(*settings_key_index("telemetry_prompted"));
        // The answer holds for this run anyway; when this save fails, the
        // save at quit writes it. Once saved, it is not written again, so a
        // later choice the desktop program saves meanwhile stands.
        if (auto saved = save_user_settings_reported(settings, changed)) changed.reset(), saves |= *saved;
        if (Status cleared = terminal.clear(); !cleared) return cleared;
    }

    spawn_detached([sender = std::move(input_sender), reader = std::move(reader)]() mutable {
        tui::run_input_reader(std::move(sender), std::move(reader));
    });

    const ProgramSession program_session = start_program_session(config, settings, "tui");

    tui::App app(std::move(config), std::move(rings), program_session.telemetry, std::move(interval));
    model::apply_user_settings(app, settings);
    UserSettings at_start = model::to_user_settings(app, settings);
    // The interval is not applied from the file, only recorded there: the quit
    // records the last one whenever it differs from what the file holds.
    at_start.refresh_ms = settings.refresh_ms;
    if (settings.check_updates_on_startup) tui::start_update_check(app.update_checker);

    // A logout or a closed terminal ends the run as "q" does, with its save.
    platform::quit_on_end_requests();
    if (Status ran = tui::run_main_loop(app, terminal, events, settings); !ran) return ran;

    end_program_session(program_session);
    const UserSettings at_quit = model::to_user_settings(app, settings);
    // Only what this run changed is written, and nothing when it changed
    // nothing: what the file holds is the user's.
    const SettingsKeys to_save = changed | changed_settings_keys(at_start, at_quit);
    Status saved;
    if (to_save.any()) {
        auto report = save_user_settings_reported(at_quit, to_save);
        if (report)
            saves |= *report;
        else
            saved = std::move(report).error();
    }
    if (!saved) kLog.warn("Failed to save settings: {}", saved.error().full());
    if (Status left = session->leave(); !left) return left;
    // The choices of this run are lost: not a quit as the user asked for it.
    if (!saved) return std::move(saved).error().context("Settings could not be saved");
    return {};
}

int run(int argc, char** argv)
{
    platform::use_console_text_streams();
    log::init_logging("velto_tui");
    platform::Utf8Arguments arguments(argc, argv);
    tui::Cli cli = tui::parse_command_line(arguments.argc(), arguments.argv());

    // Registry actions run before any configuration is read.
    if (cli.plugins) return tui::run_plugins_command(*cli.plugins);

    auto config = load_config(cli.config);
    if (!config) {
        std::cerr << config.error().report();
        return 1;
    }
    // Before anything starts: a history the system cannot hold is a
    // configuration error, reported like a broken file.
    auto rings = tui::make_history_rings(config->general.history_len);
    if (!rings) {
        std::cerr << rings.error().report();
        return 1;
    }

    if (auto notice = tui::colour_notice(platform::console_colour())) {
        std::cerr << notice->text << std::flush;
        if (notice->fatal) return 1;
        if (notice->pause) std::this_thread::sleep_for(std::chrono::seconds(tui::kColourWarningPauseSeconds));
    }

    // From here on the terminal is the interface's: log records go to a file.
    if (auto logged = tui::log_to_state_file(); !logged)
        std::cerr << "Log records are dropped while the interface runs: " << logged.error().full() << '\n';

    auto interval = std::make_shared<std::atomic<std::uint64_t>>(tui::starting_refresh_ms(config->general.refresh_ms));
    // Before the terminal's guard, which passes the termination signals on
    // to the handler it found in place. The dashboard's first rows need no
    // more than each process's stat; statm follows a cycle later.
    auto sampler = start_sampler(*config, interval, /*first_snapshot_stat_only=*/true);
    if (!sampler) panic(sampler.error().message());
    // Every way out from here on takes the plugins along.
    struct EndPlugins {
        SamplerStop& stop;
        ~EndPlugins() { end_sampler_and_plugins(stop); }
    } end_plugins{*sampler->stop};

    // Snapshots queue behind the start screens and are all folded before the
    // dashboard's first frame.
    auto [event_sender, events] = make_channel<tui::AppEvent>();
    spawn_detached([snapshots = std::move(sampler->snapshots), sender = event_sender]() mutable {
        tui::forward_snapshots(std::move(snapshots), std::move(sender));
    });

    std::vector<std::string> notices;
    Status finished = run_interface(std::move(*config), std::move(*rings), std::move(interval), std::move(event_sender),
                                    std::move(events), notices);
    for (const std::string& notice : notices) std::cerr << "Warning: " << notice << '\n';
    if (!finished) {
        std::cerr << finished.error().report();
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::keep_heap_compact();
    int code = 1;
    // Nothing is meant to throw this far; one that does ends the program
    // through the fatal path, which gives the terminal back first.
    try {
        code = run(argc, argv);
    } catch (const std::exception& e) {
        velto::panic(e.what());
    } catch (...) {
        velto::panic("unexpected exception");
    }
    // The sampler, input and telemetry threads are detached and may still be
    // running: end without running static destructors under their feet.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    velto::platform::end_as_requested();
    std::_Exit(code);
}
