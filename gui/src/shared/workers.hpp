#pragma once
// Executors for work that must not hold up the main thread.

#include <functional>

#include "shared/shell.hpp"
#include "core/channel.hpp"

namespace velto::gui {

// One detached thread that runs its jobs in the order they were posted:
// the plugin store's commands, so two of them never interleave their
// read-change-write of plugins.toml.
class SerialWorker final : public Executor {
public:
    explicit SerialWorker(const char* thread_name);
    void post(std::function<void()> work) override;

private:
    Sender<std::function<void()>> jobs_;
};

// A new detached thread per job: concurrent update checks run side by side.
class ThreadPerJob final : public Executor {
public:
    explicit ThreadPerJob(const char* thread_name) : thread_name_(thread_name) {}
    void post(std::function<void()> work) override;

private:
    const char* thread_name_;
};

} // namespace velto::gui
