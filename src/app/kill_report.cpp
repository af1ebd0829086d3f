/*
 * Builds the summary texts shown after killing a list of processes. KillListFailures counts every
 * failure but stores only the first few, which kill_list_failed_text then names.
 */
#include "app/kill_report.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velto {

std::string kill_list_failed_text(std::size_t total, std::size_t failed, std::span<const KillListFailure> first)
{
    std::string text = fmt::format("Killed {}/{} ({} failed)", total - failed, total, failed);
    for (std::size_t i = 0; i < first.size() && i < kKillFailuresNamed; ++i) {
        const KillListFailure& failure = first[i];
        text += i == 0 ? ": " : "; ";
        if (failure.name.empty())
            text += fmt::format("PID {}: {}", failure.pid, failure.cause);
        else
            text += fmt::format("{} (PID {}): {}", failure.name, failure.pid, failure.cause);
    }
    // named is how many failures the loop printed. Example: 5 failures with 3 stored gives named=3
    // and "; and 2 more".
    const std::size_t named = std::min({first.size(), kKillFailuresNamed, failed});
    if (failed > named) text += fmt::format("; and {} more", failed - named);
    return text;
}

std::string kill_list_done_text(std::size_t total)
{
    return total == 1 ? std::string("Killed 1 process") : fmt::format("Killed all {} processes", total);
}

void KillListFailures::add(std::uint32_t pid, std::string_view name, std::string cause)
{
    // The count rises for every failure, so the total stays correct even though later failures are
    // not stored.
    if (++count_ <= kKillFailuresNamed) first_.push_back({pid, std::string(name), std::move(cause)});
}

} // namespace velto
