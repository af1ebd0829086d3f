#pragma once
// What the page gets of the sampler's snapshots while its window is shown,
// and what it is owed when the window shows again. A hidden window's page
// gets nothing; meanwhile the feed keeps, for each snapshot, the values the
// page's charts would have kept, as many as they hold. On show one event
// brings the latest snapshot with those values, and the charts run on
// without a gap.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/snapshot.hpp"

namespace velto::gui {

// Samples in each of the page's chart histories (its LEN).
inline constexpr std::size_t kPageHistoryLength = 60;

// One snapshot as the page's histories keep it: the CPU load, the memory in
// use, the network rates summed over the interfaces, the disk rates, the
// utilization of each GPU.
struct PageHistoryPoint {
    float cpu_load = 0.0f;
    float memory_percent = 0.0f;
    double net_down = 0.0;
    double net_up = 0.0;
    double disk_read = 0.0;
    double disk_write = 0.0;
    std::vector<float> gpu_utilization;

    bool operator==(const PageHistoryPoint&) const = default;
};

PageHistoryPoint page_history_point(const Snapshot& snapshot);

// page_snapshot_json of `latest` with one more key, "missed": the points of
// the snapshots before it that the page did not get, oldest first, each
// {"cpu","memory","net_down","net_up","disk_read","disk_write","gpus":[…]}.
std::string page_catch_up_json(const Snapshot& latest, const std::deque<PageHistoryPoint>& missed);

// Shared by the forwarder's thread and the main thread. The window counts as
// shown until told otherwise.
class PageFeed {
public:
    // A snapshot from the sampler: handed back when the page is to get it
    // now (the window is shown), otherwise kept as the latest and its
    // predecessor's point recorded.
    std::optional<Snapshot> offer(Snapshot snapshot);

    // The window was hidden or minimized.
    void hide();

    // The window shows again: the catch-up event's payload, or nothing when
    // no snapshot came while it was hidden.
    std::optional<std::string> show();

    bool shown() const;

    // The points kept so far (oldest first), without the latest snapshot's.
    std::deque<PageHistoryPoint> missed() const;

private:
    mutable std::mutex mutex_;
    bool shown_ = true;
    std::deque<PageHistoryPoint> missed_;
    std::optional<Snapshot> latest_;
};

} // namespace velto::gui
