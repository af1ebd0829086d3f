#pragma once
// Opt-in usage telemetry. init_telemetry starts one worker thread,
// "telemetry-flush", that stamps events, collects them and posts them as one
// batch every flush interval and once more at its end. Every part of a
// program holds a copy of the client; a send never blocks, does nothing when
// telemetry is off, and is lost silently once the worker has ended.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "telemetry/events.hpp"

namespace velto {

class TelemetryClient {
public:
    // Telemetry off: every send is dropped.
    TelemetryClient() = default;
    explicit TelemetryClient(Sender<TelemetryEvent> sender);

    bool is_on() const { return sender_ != nullptr; }

    // Never blocks, never fails visibly.
    void send(TelemetryEvent event) const;

private:
    // Copies share one sending end; the worker sees the channel close when
    // the last copy is gone.
    std::shared_ptr<Sender<TelemetryEvent>> sender_;
};

// Called once at start with the configuration's switch OR the user's. When on,
// starts the worker with a copy of `endpoint` and the id as it is now.
TelemetryClient init_telemetry(bool enabled, std::string_view endpoint, std::uint64_t flush_interval_secs,
                               std::string anonymous_id);

void send_telemetry_event(const TelemetryClient& client, TelemetryEvent event);

// Asks the worker to post what it holds and stop; waits for nothing.
void shutdown_telemetry(const TelemetryClient& client);

// The operating system as session_start reports it.
std::string os_version_text();

} // namespace velto
