#pragma once
// What both programs do at their start and at their end around their own
// interface: the telemetry session and the sampler thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "data/sampler.hpp"
#include "data/snapshot.hpp"
#include "telemetry/client.hpp"

namespace velto {

// One run of a program as telemetry sees it.
struct ProgramSession {
    TelemetryClient telemetry;
    std::chrono::steady_clock::time_point started;
};

// Telemetry is on when the configuration or the user turned it on; the
// session's start is sent for `program` ("tui", "gui") and its clock starts.
ProgramSession start_program_session(const Config& config, const UserSettings& settings, std::string_view program);

// Sends the session's end with its length in whole seconds, then asks the
// telemetry worker to post what it holds and stop.
void end_program_session(const ProgramSession& session);

struct StartedSampler {
    Receiver<Snapshot> snapshots;
    // For the program's end: end_sampler_and_plugins.
    std::shared_ptr<SamplerStop> stop;
};

// Arms the ending of every child process group on the termination signals,
// then starts the sampler for `config` on a detached thread, reading
// `interval_ms` before each sleep; `first_snapshot_stat_only` as in
// SamplerOptions. Error: "failed to spawn thread".
Result<StartedSampler> start_sampler(const Config& config, std::shared_ptr<std::atomic<std::uint64_t>> interval_ms,
                                     bool first_snapshot_stat_only = false);

} // namespace velto
