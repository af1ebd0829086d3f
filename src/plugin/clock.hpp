#pragma once
// The plugin host's sense of time, replaceable so tests can step through
// respawn backoffs and shutdown waits without sleeping through them.

#include <chrono>
#include <cstdint>

namespace velto {

class PluginClock {
public:
    virtual ~PluginClock() = default;
    // Monotonic time, for deaths and backoffs.
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Wall-clock milliseconds since the Unix epoch (0 before it), for requests.
    virtual std::uint64_t unix_ms() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The process-wide real clock.
PluginClock& system_plugin_clock();

} // namespace velto
