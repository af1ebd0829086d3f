#pragma once
// The "telemetry-flush" worker. init_telemetry is the usual way in; tests
// start a worker directly to choose a short interval and a fixed clock.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "telemetry/client.hpp"
#include "telemetry/events.hpp"

namespace velto {

inline constexpr std::chrono::milliseconds kTelemetryPostTimeout{5000};

// The monotonic clock the flush interval counts on, with the worker's wait
// for its next event on it. Tests hand in a clock that moves when told.
struct TelemetryClock {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The next event, waiting up to `limit` on this clock (without a limit:
    // until one comes); nothing on time-out or once every client is gone.
    std::function<std::optional<TelemetryEvent>(Receiver<TelemetryEvent>&, std::optional<Clock::duration> limit)>
        receive = [](Receiver<TelemetryEvent>& receiver, std::optional<Clock::duration> limit) {
            return limit ? receiver.receive_for(*limit) : receiver.receive();
        };
};

struct TelemetryWorkerOptions {
    std::string endpoint;
    std::string anonymous_id;
    // Nothing: too far away to reach, so only the final flush posts.
    std::optional<std::chrono::steady_clock::duration> flush_interval;
    std::chrono::milliseconds post_timeout = kTelemetryPostTimeout;
    // Stamps received events.
    std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
    TelemetryClock clock;
};

// Whole seconds as a monotonic-clock duration; nothing when it cannot be
// represented.
std::optional<std::chrono::steady_clock::duration> flush_interval_from_secs(std::uint64_t secs);

// Milliseconds since the Unix epoch, truncated; 0 before the epoch.
std::uint64_t unix_millis(std::chrono::system_clock::time_point when);

// Spawns the detached worker thread and hands back its client. A thread that
// cannot be started ends the program.
TelemetryClient start_telemetry_worker(TelemetryWorkerOptions options);

// The worker's body: runs until Shutdown or until every client is gone, each
// time after one final flush.
void run_telemetry_worker(Receiver<TelemetryEvent> receiver, TelemetryWorkerOptions options);

// Posts the batch as one request and leaves it empty whatever the outcome;
// an empty batch sends nothing.
void flush_telemetry(const std::string& endpoint, const std::string& anonymous_id, std::vector<TimedEvent>& batch,
                     std::chrono::milliseconds timeout = kTelemetryPostTimeout);

} // namespace velto
