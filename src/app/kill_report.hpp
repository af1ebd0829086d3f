#pragma once
// What a kill of several processes tells the user when some of them could
// not be ended: how many were, and which were not and why. Both programs
// show the same text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One process of the list that was not ended.
struct KillListFailure {
    std::uint32_t pid = 0;
    std::string name; // empty when the process was not known by name
    std::string cause;
};

// How many failures the text names; the rest are counted.
inline constexpr std::size_t kKillFailuresNamed = 3;

// "Killed {killed}/{total} ({failed} failed)", then ": " and the first
// failures as "name (PID n): cause" (a process not known by name as
// "PID n: cause") separated by "; ", and "; and N more" for the rest.
// `first` holds the first failures in kill order, as many as the text names
// (more are not looked at).
std::string kill_list_failed_text(std::size_t total, std::size_t failed, std::span<const KillListFailure> first);

// A list whose every process was ended: "Killed all {total} processes", or
// "Killed 1 process" for a list of one.
std::string kill_list_done_text(std::size_t total);

// Collects what kill_list_failed_text needs while a list is killed.
class KillListFailures {
public:
    void add(std::uint32_t pid, std::string_view name, std::string cause);
    std::size_t count() const { return count_; }
    std::string text(std::size_t total) const { return kill_list_failed_text(total, count_, first_); }

private:
    std::size_t count_ = 0;
    std::vector<KillListFailure> first_;
};

} // namespace velto
