/*
 * Starts and ends a program's telemetry session, and starts the sampler thread that delivers
 * snapshots through a channel. start_program_session must run first so that end_program_session
 * can report the elapsed time and shut the client down. start_sampler returns the receiving end of
 * the channel together with the shared stop object, which the program keeps for its end.
 */
#include "app/startup.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "core/version.hpp"
#include "platform/process.hpp"
#include "plugin/manager.hpp"

namespace velto {

ProgramSession start_program_session(const Config& config, const UserSettings& settings, std::string_view program)
{
    ProgramSession session;
    session.telemetry =
        init_telemetry(config.telemetry.enabled || settings.telemetry_enabled, config.telemetry.endpoint,
                       config.telemetry.flush_interval_secs, settings.anonymous_id);
    send_telemetry_event(session.telemetry,
                         TelemetryEvent::SessionStart{std::string(program), kAppVersion, os_version_text()});
    session.started = std::chrono::steady_clock::now();
    return session;
}

void end_program_session(const ProgramSession& session)
{
    const auto now = std::chrono::steady_clock::now();
    // If the clock reading is not later than the start, zero seconds are sent instead of a
    // negative length.
    const auto secs =
        now > session.started ? std::chrono::duration_cast<std::chrono::seconds>(now - session.started).count() : 0;
    send_telemetry_event(session.telemetry, TelemetryEvent::SessionEnd{static_cast<std::uint64_t>(secs)});
    shutdown_telemetry(session.telemetry);
}

Result<StartedSampler> start_sampler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> interval_ms,
                                     bool first_snapshot_stat_only)
{
    auto [sender, snapshots] = make_channel<Snapshot>();
    // Before the program's own signal handlers, which pass these signals on
    // to the handler they found in place.
    platform::kill_child_groups_on_termination_signals();
    auto stop = std::make_shared<SamplerStop>();
    try {
        SamplerOptions options{sampler_settings(config), std::move(interval_ms), stop, start_plugins,
                               first_snapshot_stat_only};
        // The thread is detached, so nothing here joins it; the shared stop object is what the
        // program keeps to end it.
        std::thread(run_sampler, std::move(sender), std::move(options)).detach();
    } catch (const std::system_error&) {
        return Error("failed to spawn thread");
    }
    return StartedSampler{std::move(snapshots), std::move(stop)};
}

} // namespace velto
