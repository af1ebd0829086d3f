#pragma once
// How often a page whose process keeps ending is loaded again: a page that
// ends its process at every load would otherwise be loaded for ever, each
// time with a notice.

#include <chrono>
#include <cstddef>
#include <deque>

namespace velto::gui {

class ReloadLimit {
public:
    using Clock = std::chrono::steady_clock;

    // At most `reloads` loads again within any `period`.
    ReloadLimit(std::size_t reloads, Clock::duration period) : reloads_(reloads), period_(period) {}

    // The page's process ended at `now`: whether the page may be loaded
    // again. Once refused, it stays refused.
    bool allows(Clock::time_point now);

private:
    std::size_t reloads_;
    Clock::duration period_;
    std::deque<Clock::time_point> recent_;
    bool stopped_ = false;
};

// The limit of the window's page: two loads again within a minute; the
// third end in that minute is the last.
inline constexpr std::size_t kPageReloads = 2;
inline constexpr std::chrono::seconds kPageReloadPeriod{60};

} // namespace velto::gui
