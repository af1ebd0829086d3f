/*
 * Runs the release check on a detached thread and hands its outcome to the main loop through a
 * state that every copy of an UpdateChecker shares under one mutex. start_update_check marks the
 * state Checking under the lock, then starts run_update_check on a copy of the handle. That copy
 * keeps the shared state alive for as long as the thread runs. The thread stores Done or Failed
 * under the same lock, and state() returns a copy of whatever is stored.
 */
#include "tui/update_checker.hpp"

#include <mutex>
#include <system_error>
#include <thread>

namespace velto::tui {

struct UpdateChecker::Shared {
    mutable std::mutex mutex;
    UpdateState state;
};

UpdateChecker::UpdateChecker() : shared_(std::make_shared<Shared>()) {}

UpdateState UpdateChecker::state() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void start_update_check(UpdateChecker& checker)
{
    {
        std::lock_guard lock(checker.shared_->mutex);
        // The test and the switch to Checking happen under one lock, so two calls in a row start
        // only one thread.
        if (checker.shared_->state.kind == UpdateState::Kind::Checking) return;
        checker.shared_->state = UpdateState{UpdateState::Kind::Checking, {}, {}};
    }
    try {
        // std::thread copies its argument, so the thread owns its own handle to the same Shared.
        std::thread(run_update_check, checker).detach();
    } catch (const std::system_error& e) {
        // No thread left to give: the box says so, the program goes on.
        std::lock_guard lock(checker.shared_->mutex);
        checker.shared_->state =
            UpdateState{UpdateState::Kind::Failed,
                        {},
                        "the release check could not start: no thread could be started: " + e.code().message()};
    }
}

void run_update_check(const UpdateChecker& checker)
{
    // No lock is held during the request.
    Result<UpdateInfo> result = check_latest_release();
    UpdateState finished;
    if (result) {
        finished.kind = UpdateState::Kind::Done;
        finished.info = std::move(result).value();
    } else {
        finished.kind = UpdateState::Kind::Failed;
        finished.error = result.error().full();
    }
    std::lock_guard lock(checker.shared_->mutex);
    // The lock is taken only to publish the result, after the request has finished.
    checker.shared_->state = std::move(finished);
}

} // namespace velto::tui
