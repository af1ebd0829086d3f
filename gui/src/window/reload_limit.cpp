/*
 * Keeps the times of recent reloads in a sliding window; times older than the period drop out, and
 * a full window refuses for good.
 */
#include "window/reload_limit.hpp"

namespace velto::gui {

bool ReloadLimit::allows(Clock::time_point now)
{
    if (stopped_) return false;
    while (!recent_.empty() && now - recent_.front() >= period_) recent_.pop_front();
    if (recent_.size() >= reloads_) {
        stopped_ = true;
        return false;
    }
    recent_.push_back(now);
    return true;
}

} // namespace velto::gui
