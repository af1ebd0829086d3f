/*
 * Gives the rest of the program a cheap, copyable handle for telemetry events. init_telemetry
 * either returns an off client, whose sends do nothing, or fills worker options from its arguments
 * and starts the worker thread. Sending and shutting down are plain sends on the channel the
 * client wraps.
 */
#include "telemetry/client.hpp"

#include "core/log.hpp"
#include "platform/os_version.hpp"
#include "telemetry/worker.hpp"

namespace velto {
namespace {

const log::Logger kClientLog("telemetry", log::Owner::Library);

} // namespace

// The sender is wrapped in a shared_ptr so that every copy of the client uses the same sending
// end.
TelemetryClient::TelemetryClient(Sender<TelemetryEvent> sender)
    : sender_(std::make_shared<Sender<TelemetryEvent>>(std::move(sender)))
{}

void TelemetryClient::send(TelemetryEvent event) const
{
    // A worker that has ended refuses the event; losing it is the contract.
    if (sender_) (void)sender_->send(std::move(event));
}

TelemetryClient init_telemetry(bool enabled, std::string_view endpoint, std::uint64_t flush_interval_secs,
                               std::string anonymous_id)
{
    if (!enabled) {
        kClientLog.info("Telemetry disabled");
        // A default-built client has a null sender, so every later send, including a shutdown,
        // does nothing.
        return {};
    }
    kClientLog.info("Telemetry enabled — endpoint: {}", endpoint);
    TelemetryWorkerOptions options;
    options.endpoint = std::string(endpoint);
    options.anonymous_id = std::move(anonymous_id);
    // A seconds value too large for the monotonic clock yields no interval, and then only the
    // worker's final flush posts.
    options.flush_interval = flush_interval_from_secs(flush_interval_secs);
    return start_telemetry_worker(std::move(options));
}

void send_telemetry_event(const TelemetryClient& client, TelemetryEvent event) { client.send(std::move(event)); }

// This is only a send, so it returns at once; on an off client it does nothing at all.
void shutdown_telemetry(const TelemetryClient& client) { client.send(TelemetryEvent::Shutdown{}); }

std::string os_version_text() { return platform::os_version_text(); }

} // namespace velto
