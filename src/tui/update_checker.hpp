#pragma once
// The release check on a thread of its own, so the interface never waits for
// the network. Its state is shared, under a mutex, with the main loop, which
// copies it into the model for the update box.

#include <memory>
#include <string>

#include "model/update_state.hpp"

namespace velto::tui {

using model::UpdateState;

// A handle to one shared state; copies share it.
class UpdateChecker {
public:
    UpdateChecker();

    // A copy of the state, taken under the lock.
    UpdateState state() const;

private:
    friend void start_update_check(UpdateChecker& checker);
    friend void run_update_check(const UpdateChecker& checker);
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Starts a check on a detached thread unless one is running; returns at
// once. A previous result is dropped.
void start_update_check(UpdateChecker& checker);

// The check thread's body: asks the releases API (releases_api_base()) and
// stores the result.
void run_update_check(const UpdateChecker& checker);

} // namespace velto::tui
