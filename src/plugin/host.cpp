#include "plugin/host.hpp"

#include <system_error>
#include <utility>

#include "platform/thread_name.hpp"

namespace velto {
namespace {

using HostClock = std::chrono::steady_clock;

} // namespace

std::unique_ptr<PluginStep> PluginHost::start(std::unique_ptr<PluginManager> manager)
{
    std::unique_ptr<PluginHost> host(new PluginHost(std::move(manager)));
    try {
        host->thread_ = std::thread([raw = host.get()] { raw->run(); });
    } catch (const std::system_error&) {
        std::unique_ptr<PluginManager> alone = std::move(host->manager_);
        alone->start_all();
        return alone;
    }
    return host;
}

PluginHost::PluginHost(std::unique_ptr<PluginManager> manager) : manager_(std::move(manager))
{
    // The list as built, all Starting: the first snapshot names every
    // plugin, however long their programs take to start.
    for (PluginStatus& status : manager_->plugin_statuses()) published_.push_back({std::move(status), {}, {}});
}

PluginHost::~PluginHost()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cancel_.store(true, std::memory_order_relaxed);
    wake_.notify_one();
    thread_.join();
}

void PluginHost::run()
{
    platform::set_current_thread_name("velto-plugins");
    manager_->start_all();
    publish_all();
    const PollPassObserver observer{[this](std::size_t i) { return poll_starting(i); },
                                    [this](std::size_t i) { poll_done(i); }};
    for (;;) {
        std::vector<PollProcess> processes;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || pending_.has_value(); });
            if (stop_) break;
            processes = std::move(*pending_);
            pending_.reset();
        }
        if (manager_->reload_if_changed()) publish_all();
        manager_->poll_all_plugins(std::move(processes), observer, &cancel_);
    }
    // On this thread, which started the children.
    manager_.reset();
}

void PluginHost::publish_all()
{
    std::vector<PluginStatus> statuses = manager_->plugin_statuses();
    std::lock_guard lock(mutex_);
    published_.clear();
    for (PluginStatus& status : statuses) published_.push_back({std::move(status), {}, {}});
}

bool PluginHost::poll_starting(std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    published_.at(index).poll_started = HostClock::now();
    return true;
}

void PluginHost::poll_done(std::size_t index)
{
    PluginStatus status = manager_->plugin_status(index);
    const auto now = HostClock::now();
    std::lock_guard lock(mutex_);
    Published& published = published_.at(index);
    published.status = std::move(status);
    if (published.poll_started) published.last_poll = now - *published.poll_started;
    published.poll_started.reset();
}

std::vector<PluginStatus> PluginHost::poll_and_merge(std::vector<ProcessStats>& processes)
{
    std::vector<PollProcess> handed_over;
    handed_over.reserve(processes.size());
    for (const ProcessStats& p : processes) handed_over.push_back({p.pid, p.name, p.vram_bytes});

    std::vector<PluginStatus> statuses;
    {
        const auto now = HostClock::now();
        std::lock_guard lock(mutex_);
        pending_ = std::move(handed_over);
        // A plugin is slow when its poll under way has lasted the whole
        // cycle since the last hand-over, or its last poll took longer than
        // that: its replies cannot keep up with the snapshots.
        const bool first = !last_handover_.has_value();
        const HostClock::duration cycle = first ? HostClock::duration::zero() : now - *last_handover_;
        last_handover_ = now;
        statuses.reserve(published_.size());
        for (const Published& p : published_) {
            PluginStatus status = p.status;
            if (!first && status.state != PluginState::Crashed)
                status.slow = (p.poll_started && now - *p.poll_started > cycle) || p.last_poll > cycle;
            statuses.push_back(std::move(status));
        }
    }
    wake_.notify_one();
    merge_plugin_annotations(statuses, processes);
    return statuses;
}

} // namespace velto
