/*
 * Builds the App's state and services and keeps the sampling interval in both its copies.
 */
#include "tui/app.hpp"

#include "platform/host.hpp"

namespace velto::tui {

App::App(Config configuration_in, HistoryRings history_in, TelemetryClient telemetry_client_in,
         SharedInterval refresh_interval_in)
    : model::State(std::move(history_in), refresh_interval_in->load()), configuration(std::move(configuration_in)),
      refresh_interval(std::move(refresh_interval_in)), telemetry_client(std::move(telemetry_client_in))
{
    // An unknown host name leaves the hostname empty.
    snapshot.hostname = platform::host_name().value_or("");
}

// Writes the views' interval and the shared atomic together, so the sampler's next sleep uses the
// value the views show.
void set_refresh_ms(App& app, std::uint64_t refresh_ms)
{
    app.refresh_ms = refresh_ms;
    app.refresh_interval->store(refresh_ms);
}

} // namespace velto::tui
