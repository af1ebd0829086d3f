/*
 * Runs the telemetry worker thread. start_telemetry_worker makes a channel, gives the receiver to
 * a detached thread running run_telemetry_worker, and wraps the sender in the client. The loop
 * waits for events up to the deadline from flush_deadline, stamps each one with the wall clock
 * into the batch, and calls flush_telemetry once an interval has passed since the last post that
 * sent something. It ends with a final flush on Shutdown or when every sender is gone. All waiting
 * and monotonic time readings go through TelemetryClock.
 */
#include "telemetry/worker.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "platform/http.hpp"
#include "platform/thread_name.hpp"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

const log::Logger kWorkerLog("telemetry", log::Owner::Library);

// Waits are cut into pieces no longer than this so that adding a wait to the
// clock's current time can never overflow; an early wake-up just loops.
constexpr Clock::duration kLongestWait = std::chrono::hours(1);

std::optional<Clock::time_point> flush_deadline(Clock::time_point last_flush,
                                                const std::optional<Clock::duration>& interval)
{
    if (!interval) return std::nullopt;
    // If adding the interval would pass the clock's largest time point, there is no deadline, the
    // same as having no interval.
    if (last_flush.time_since_epoch() > Clock::duration::max() - *interval) return std::nullopt;
    return last_flush + *interval;
}

enum class Wake { Message, Closed, TimedOut };

struct Received {
    Wake wake;
    std::optional<TelemetryEvent> event;
};

Received next_message(Receiver<TelemetryEvent>& receiver, const std::optional<Clock::time_point>& flush_at,
                      const TelemetryClock& clock)
{
    const auto now = clock.now();
    // Once the flush time has passed with nothing to post there is nothing
    // to wait for but the next message.
    std::optional<TelemetryEvent> event = clock.receive(
        receiver, flush_at && *flush_at > now ? std::optional(std::min(*flush_at - now, kLongestWait)) : std::nullopt);
    if (event) return {Wake::Message, std::move(event)};
    // Timing out while clients still exist is an ordinary timeout.
    if (!receiver.disconnected()) return {Wake::TimedOut, std::nullopt};
    // The last client may have left right after one more send.
    if (auto late = receiver.try_receive()) return {Wake::Message, std::move(late)};
    return {Wake::Closed, std::nullopt};
}

} // namespace

std::optional<Clock::duration> flush_interval_from_secs(std::uint64_t secs)
{
    constexpr auto kMaxSecs = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    // Counts too large for the clock yield nothing, meaning no periodic flush. Zero gives a zero
    // interval: the deadline equals the last flush, so each event is posted as soon as it arrives.
    if (secs > static_cast<std::uint64_t>(kMaxSecs)) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(secs));
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point when)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // duration_cast truncates; negative counts from times before the epoch become 0.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

TelemetryClient start_telemetry_worker(TelemetryWorkerOptions options)
{
    auto channel = make_channel<TelemetryEvent>();
    try {
        // The receiver and options move into the thread, which nothing joins; it ends when the
        // loop returns.
        std::thread([receiver = std::move(channel.second), options = std::move(options)]() mutable {
            platform::set_current_thread_name("telemetry-flush");
            run_telemetry_worker(std::move(receiver), std::move(options));
        }).detach();
    } catch (const std::system_error& e) {
        // panic ends the program.
        panic(fmt::format("failed to spawn telemetry thread: {}", e.what()));
    }
    // The client holds the only sender, so the worker sees the channel close once every copy of
    // the client is gone.
    return TelemetryClient(std::move(channel.first));
}

void run_telemetry_worker(Receiver<TelemetryEvent> receiver, TelemetryWorkerOptions options)
{
    std::vector<TimedEvent> batch;
    auto flush = [&] { flush_telemetry(options.endpoint, options.anonymous_id, batch, options.post_timeout); };
    // The timer starts with the worker, so the first periodic post comes at least one interval
    // after start.
    auto last_flush = options.clock.now();
    for (;;) {
        const auto flush_at = flush_deadline(last_flush, options.flush_interval);
        Received received = next_message(receiver, flush_at, options.clock);
        if (received.wake == Wake::Closed) {
            flush();
            return;
        }
        if (received.wake == Wake::Message) {
            if (received.event->is<TelemetryEvent::Shutdown>()) {
                flush();
                return; // whatever is queued behind the Shutdown goes with the receiver
            }
            // The stamp marks when the worker received the event, not when it was sent.
            batch.push_back({unix_millis(options.wall_clock()), std::move(*received.event)});
        }
        // This runs after every wake, timeouts included. With a 60 s interval and no events for 90
        // s, the next event finds 90 ≥ 60 and is posted at once.
        if (!flush_at || options.clock.now() - last_flush < *options.flush_interval) continue;
        // Only a post that sent something restarts the timer.
        if (batch.empty()) continue;
        flush();
        last_flush = options.clock.now();
    }
}

void flush_telemetry(const std::string& endpoint, const std::string& anonymous_id, std::vector<TimedEvent>& batch,
                     std::chrono::milliseconds timeout)
{
    if (batch.empty()) return;
    // These events are gone whatever happens to the post.
    TelemetryBatch body{anonymous_id, std::move(batch)};
    // A moved-from vector is only guaranteed valid, not empty, so clear makes sure the caller's
    // batch is empty.
    batch.clear();
    const std::size_t count = body.batch.size();

    auto json = serialize_telemetry_batch(body);
    if (!json) {
        // The events were already taken out of the batch, so a serialization failure drops them.
        kWorkerLog.debug("Telemetry serialize error: {}", json.error().message());
        return;
    }
    platform::http::Request request;
    request.url = endpoint;
    request.headers = {"Content-Type: application/json"};
    request.post_body = std::move(*json);
    request.timeout = timeout;
    const platform::http::Response response = platform::http::perform(request);
    // Nothing is retried; a failed post loses its events.
    if (response.outcome == platform::http::Response::Outcome::Ok)
        kWorkerLog.debug("Telemetry: flushed {} events", count);
    else
        kWorkerLog.debug("Telemetry flush failed (dropping batch): {}", response.error);
}

} // namespace velto
