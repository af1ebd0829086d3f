#include "platform/termination.hpp"

#include <atomic>
#include <mutex>

#include "platform/native/termination.hpp"

namespace velto::platform {
namespace {

constexpr std::size_t kSteps = 4;
constexpr std::size_t kSlotsPerStep = 4;

// Lock-free slots, read by the handlers; empty when null.
std::atomic<TerminationCleanup> g_cleanup_slots[kSteps][kSlotsPerStep];
// The thread running the clean-ups, 0 when none is.
std::atomic<std::uint64_t> g_cleanup_thread{0};

static_assert(std::atomic<TerminationCleanup>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

auto& slots_of(CleanupStep step) { return g_cleanup_slots[static_cast<std::size_t>(step)]; }

// Long enough for the clean-ups of another thread's end, which then ends
// the program: a closing console waits a few seconds for the program.
constexpr int kWaitsForAnotherEnd = 2000;

} // namespace

bool add_termination_cleanup(CleanupStep step, TerminationCleanup cleanup)
{
    static std::once_flag installed;
    std::call_once(installed, native::install_termination_handlers);
    auto& slots = slots_of(step);
    for (auto& slot : slots)
        if (slot.load() == cleanup) return true;
    for (auto& slot : slots) {
        TerminationCleanup free = nullptr;
        if (slot.compare_exchange_strong(free, cleanup)) return true;
    }
    return false;
}

void remove_termination_cleanup(CleanupStep step, TerminationCleanup cleanup) noexcept
{
    for (auto& slot : slots_of(step)) {
        TerminationCleanup listed = cleanup;
        slot.compare_exchange_strong(listed, nullptr);
    }
}

void run_termination_cleanups(Ending ending) noexcept
{
    const std::uint64_t self = native::current_thread_tag();
    std::uint64_t running = 0;
    if (!g_cleanup_thread.compare_exchange_strong(running, self)) {
        // The same thread: a clean-up crashed; its end is the program's.
        if (running == self) return;
        for (int i = 0; i < kWaitsForAnotherEnd && g_cleanup_thread.load() != 0; ++i) native::pause_briefly();
        return;
    }
    for (auto& step : g_cleanup_slots)
        for (auto& slot : step)
            if (const TerminationCleanup cleanup = slot.load()) cleanup(ending);
    g_cleanup_thread.store(0);
}

void report_crash(std::string_view cause) noexcept
{
    native::write_to_standard_error("velto: fatal: ended by a crash: ");
    native::write_to_standard_error(cause);
    native::write_to_standard_error("\n");
}

} // namespace velto::platform
