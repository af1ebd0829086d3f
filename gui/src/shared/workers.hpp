#pragma once
// Executors for work that must not hold up the main thread.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "shared/shell.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"

namespace velto::gui {

// One detached thread that runs its jobs in the order they were posted:
// the plugin store's commands, so two of them never interleave their
// read-change-write of plugins.toml.
class SerialWorker final : public Executor {
public:
    explicit SerialWorker(const char* thread_name);
    Status post(std::function<void()> work) override;

private:
    Sender<std::function<void()>> jobs_;
};

// A new detached thread per job; a thread the system refuses is an error.
class ThreadPerJob final : public Executor {
public:
    explicit ThreadPerJob(const char* thread_name) : thread_name_(thread_name) {}
    Status post(std::function<void()> work) override;

private:
    const char* thread_name_;
};

// One run of a job shared by every call made while it runs: a call while a
// run is in flight joins it and receives the same outcome, so a flood of
// calls starts one job, not one each. The next call after the outcome starts
// a new run. When no run can be started, the callers receive `failed`'s
// outcome at once.
template <class Outcome>
class SharedRun {
public:
    using Done = std::function<void(const Outcome&)>;

    void join(Executor& executor, std::function<Outcome()> work, std::function<Outcome(const Error&)> failed, Done done)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->waiting.push_back(std::move(done));
            if (state_->waiting.size() > 1) return;
        }
        Status started = executor.post([state = state_, work = std::move(work)] { finish(*state, work()); });
        if (!started) finish(*state_, failed(started.error()));
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Done> waiting;
    };

    static void finish(State& state, const Outcome& outcome)
    {
        std::vector<Done> callers;
        {
            std::lock_guard lock(state.mutex);
            callers.swap(state.waiting);
        }
        for (const Done& done : callers) done(outcome);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace velto::gui
