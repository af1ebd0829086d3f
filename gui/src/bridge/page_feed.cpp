#include "bridge/page_feed.hpp"

#include <utility>

#include "bridge/page_snapshot.hpp"
#include "core/json_write.hpp"

namespace velto::gui {

PageHistoryPoint page_history_point(const Snapshot& snapshot)
{
    PageHistoryPoint point;
    point.cpu_load = snapshot.cpu.total_load;
    point.memory_percent = snapshot.memory.used_percent;
    // Summed in the interfaces' order, as the page sums them.
    for (const InterfaceStats& itf : snapshot.network.interfaces) {
        point.net_down += itf.rx_bytes_per_sec;
        point.net_up += itf.tx_bytes_per_sec;
    }
    point.disk_read = snapshot.disk.total_read_bytes_per_sec;
    point.disk_write = snapshot.disk.total_write_bytes_per_sec;
    for (const GpuStats& gpu : snapshot.gpus) point.gpu_utilization.push_back(gpu.utilization);
    return point;
}

std::string page_catch_up_json(const Snapshot& latest, const std::deque<PageHistoryPoint>& missed)
{
    JsonWriter out;
    begin_page_snapshot(out, latest);
    out.key("missed").begin_array();
    for (const PageHistoryPoint& p : missed) {
        out.begin_object()
            .field("cpu", p.cpu_load)
            .field("memory", p.memory_percent)
            .field("net_down", p.net_down)
            .field("net_up", p.net_up)
            .field("disk_read", p.disk_read)
            .field("disk_write", p.disk_write)
            .key("gpus")
            .begin_array();
        for (float util : p.gpu_utilization) out.number(util);
        out.end_array().end_object();
    }
    out.end_array().end_object();
    return out.take();
}

std::optional<Snapshot> PageFeed::offer(Snapshot snapshot)
{
    std::lock_guard lock(mutex_);
    if (shown_) return snapshot;
    if (latest_) {
        missed_.push_back(page_history_point(*latest_));
        // The page's charts hold the latest snapshot and the points before it.
        while (missed_.size() > kPageHistoryLength - 1) missed_.pop_front();
    }
    latest_ = std::move(snapshot);
    return std::nullopt;
}

void PageFeed::hide()
{
    std::lock_guard lock(mutex_);
    shown_ = false;
}

std::optional<std::string> PageFeed::show()
{
    std::optional<Snapshot> latest;
    std::deque<PageHistoryPoint> missed;
    {
        std::lock_guard lock(mutex_);
        shown_ = true;
        latest.swap(latest_);
        missed.swap(missed_);
    }
    if (!latest) return std::nullopt;
    return page_catch_up_json(*latest, missed);
}

bool PageFeed::shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

std::deque<PageHistoryPoint> PageFeed::missed() const
{
    std::lock_guard lock(mutex_);
    return missed_;
}

} // namespace velto::gui
