/*
 * Runs a PluginManager on a host thread of its own. poll_and_merge stores the sampler's process
 * list in pending_ and wakes that thread. The thread then either polls every plugin itself or
 * encodes one request and wakes per-plugin poller threads by bumping request_number_. Polls report
 * through poll_starting and poll_done into published_, which the sampler reads. Shared state lives
 * under mutex_, and cancel_ makes polls under way give up.
 */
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
        // thread_ was never assigned, so when host goes out of scope its destructor returns at
        // once.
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
    // After stop_, poll_starting refuses new polls; cancel_ ends the one under way.
    cancel_.store(true, std::memory_order_relaxed);
    wake_.notify_one();
    thread_.join();
}

void PluginHost::run()
{
    platform::set_current_thread_name("velto-plugins");
    manager_->start_all();
    publish_all();
    // Without a thread per plugin, they are polled one after the other here.
    bool own_pollers = start_pollers();
    const PollPassObserver observer{[this](std::size_t i) { return poll_starting(i); },
                                    [this](std::size_t i) { poll_done(i); }};
    for (;;) {
        std::vector<PollProcess> processes;
        {
            std::unique_lock lock(mutex_);
            // A stop wins even when a list is waiting.
            wake_.wait(lock, [&] { return stop_ || pending_.has_value(); });
            if (stop_) break;
            processes = std::move(*pending_);
            pending_.reset();
        }
        if (manager_->plugins_file_changed()) {
            // Pollers are paused before the reload changes the manager's list, and restarted
            // afterwards whether or not the reload changed anything.
            if (own_pollers) pause_pollers();
            if (manager_->reload_if_changed()) publish_all();
            if (own_pollers) end_pollers();
            own_pollers = start_pollers();
        }
        if (!own_pollers) {
            // Pollers could not all be started, so the plugins are polled one after another here.
            manager_->poll_all_plugins(std::move(processes), observer, &cancel_);
            continue;
        }
        if (manager_->plugins().empty()) continue;
        // One encoded request is shared by every poller; each holds its own reference while it
        // uses it, even if a newer one replaces request_.
        auto request = std::make_shared<const std::string>(manager_->encode_request(std::move(processes)));
        {
            std::lock_guard lock(mutex_);
            request_ = std::move(request);
            // A poller still busy sees only the latest number when it returns, so lists it missed
            // are skipped.
            ++request_number_;
        }
        poll_wake_.notify_all();
    }
    if (own_pollers) pause_pollers();
    // On this thread, which started the children; the pollers, which may
    // have respawned some, still wait.
    manager_.reset();
    if (own_pollers) end_pollers();
}

bool PluginHost::start_pollers()
{
    const std::size_t count = manager_->plugins().size();
    // A poller for a new list answers hand-overs from now on, however late
    // its thread first runs.
    std::uint64_t from = 0;
    {
        std::lock_guard lock(mutex_);
        // With the number at 7, a new poller first answers request 8.
        from = request_number_;
    }
    try {
        for (std::size_t i = 0; i < count; ++i)
            pollers_.emplace_back([this, i, from] {
                platform::set_current_thread_name("velto-plugin");
                poll_plugin_in_turn(i, from);
            });
    } catch (const std::system_error&) {
        // pollers_ holds only the threads that started, so pause_pollers waits for just those.
        pause_pollers();
        end_pollers();
        return false;
    }
    return true;
}

void PluginHost::poll_plugin_in_turn(std::size_t index, std::uint64_t answered)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Woken by a pause or by a request number it has not answered.
        poll_wake_.wait(lock, [&] { return pausing_ || request_number_ != answered; });
        if (pausing_) break;
        answered = request_number_;
        const std::shared_ptr<const std::string> request = request_;
        lock.unlock();
        // The record is this thread's alone: nothing else touches it while
        // the pollers run.
        if (manager_->turn_due(index) && poll_starting(index)) {
            manager_->take_turn(
                index, [&]() -> const std::string& { return *request; }, &cancel_);
            poll_done(index);
        }
        lock.lock();
    }
    ++paused_count_;
    paused_.notify_all();
    // The poller stays alive until ending_, as a plugin it respawned dies with its thread.
    poll_wake_.wait(lock, [&] { return ending_; });
}

void PluginHost::pause_pollers()
{
    {
        std::lock_guard lock(mutex_);
        pausing_ = true;
    }
    cancel_.store(true, std::memory_order_relaxed);
    poll_wake_.notify_all();
    std::unique_lock lock(mutex_);
    // Returns once every poller has counted itself paused.
    paused_.wait(lock, [&] { return paused_count_ == pollers_.size(); });
}

void PluginHost::end_pollers()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    poll_wake_.notify_all();
    // Joined without mutex_ held: each poller must take it to see ending_.
    for (std::thread& poller : pollers_) poller.join();
    pollers_.clear();
    std::lock_guard lock(mutex_);
    pausing_ = false;
    paused_count_ = 0;
    ending_ = false;
    request_.reset();
    // Cleared last, so the next set of pollers polls uncancelled.
    cancel_.store(false, std::memory_order_relaxed);
}

void PluginHost::publish_all()
{
    std::vector<PluginStatus> statuses = manager_->plugin_statuses();
    std::lock_guard lock(mutex_);
    published_.clear();
    // Entries start afresh, with no poll timings.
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
    // Read before locking, so mutex_ is not held during the manager query.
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
        // Replaces any list the thread has not taken yet.
        pending_ = std::move(handed_over);
        // A plugin is slow when its poll under way has lasted the whole
        // cycle since the last hand-over, or its last poll took longer than
        // that: its replies cannot keep up with the snapshots.
        const bool first = !last_handover_.has_value();
        // The first hand-over has no cycle to compare against, so no plugin is judged slow;
        // crashed plugins keep their stored flag.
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
    // Merged outside the lock, on the copies taken under it.
    merge_plugin_annotations(statuses, processes);
    return statuses;
}

} // namespace velto
