#pragma once
// The plugins of one sampler, talked to on threads of their own. The
// sampler hands over each cycle's process list and takes what the plugins
// have answered by then: a plugin that is slow, or silent until its
// time-out, never holds a snapshot back. Its reply, when it comes, is the
// answer to its own poll and shows in a later snapshot. Each plugin is
// polled on a thread of its own, with the latest list whenever it is free,
// so none waits for another's reply.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/plugin_step.hpp"
#include "plugin/manager.hpp"

namespace velto {

class PluginHost final : public PluginStep {
public:
    // Hands `manager` (built with Start::Later) to a new thread, which
    // starts its plugins (they live as long as that thread), polls them once
    // for each list handed over and reloads them when plugins.toml changed.
    // Where no thread can be started, the manager itself, its plugins
    // started, polled on the caller's thread as before.
    static std::unique_ptr<PluginStep> start(std::unique_ptr<PluginManager> manager);

    // The poll under way is given up; the thread shuts every plugin down
    // (the shutdown line, a short grace, then kill) and ends.
    ~PluginHost() override;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The host thread looks at plugins.toml before each pass instead.
    void check_plugins_file() override {}
    // Hands over the processes for the next pass (they replace a list the
    // thread has not taken yet), then merges every plugin's last good reply
    // into them. The statuses are the latest the thread has published; a
    // plugin whose replies take longer than a cycle is marked slow.
    std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>& processes) override;

private:
    // What the sampler may read of one plugin.
    struct Published {
        PluginStatus status;
        std::optional<std::chrono::steady_clock::time_point> poll_started; // while a poll is under way
        std::chrono::steady_clock::duration last_poll{};                   // how long the last one took
    };

    explicit PluginHost(std::unique_ptr<PluginManager> manager);
    void run();
    void publish_all();
    bool poll_starting(std::size_t index);
    void poll_done(std::size_t index);

    // One thread per plugin of the list, each polling its own plugin; false
    // when not every one could be started (then none runs).
    bool start_pollers();
    // Each poller gives up its poll and waits, so the list may be changed;
    // they keep waiting, as a plugin a poller respawned dies with its thread.
    void pause_pollers();
    // Then they end.
    void end_pollers();
    // The poller of one plugin; `answered` is the last request number it
    // is not to answer.
    void poll_plugin_in_turn(std::size_t index, std::uint64_t answered);

    std::unique_ptr<PluginManager> manager_; // the host thread's, each plugin's record its poller's
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::vector<PollProcess>> pending_;
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    std::vector<Published> published_;
    std::optional<std::chrono::steady_clock::time_point> last_handover_;
    std::thread thread_;

    // The pollers', under mutex_: the latest request line and its number.
    std::vector<std::thread> pollers_;
    std::condition_variable poll_wake_;
    std::condition_variable paused_;
    std::shared_ptr<const std::string> request_;
    std::uint64_t request_number_ = 0;
    bool pausing_ = false;
    std::size_t paused_count_ = 0;
    bool ending_ = false;
};

} // namespace velto
