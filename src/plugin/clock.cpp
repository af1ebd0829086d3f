/*
 * Backs PluginClock with the standard steady and system clocks and a real thread sleep. One
 * instance serves the whole process.
 */
#include "plugin/clock.hpp"

#include <thread>

namespace velto {
namespace {

class SystemPluginClock final : public PluginClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

    std::uint64_t unix_ms() override
    {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
        // A system clock set before the epoch gives a negative count, clamped to 0.
        return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    }

    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

PluginClock& system_plugin_clock()
{
    // Built once on first call; the language makes that initialization thread-safe.
    static SystemPluginClock clock;
    return clock;
}

} // namespace velto
