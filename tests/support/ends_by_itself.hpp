#pragma once
// A step that may hang, run so that the test reports the hang rather than
// becomes it.

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.hpp"

namespace velto::test {

// Runs `step` on a thread of its own and waits for it; when it has not
// ended within the limit, `unstick` is called, again and again, until it
// has. Whether it ended by itself.
template <class Step, class Unstick>
bool ends_by_itself(Step step, Unstick unstick, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        step();
        done = true;
    });
    const bool ended = wait_until([&] { return done.load(); }, limit);
    if (!ended)
        wait_until(
            [&] {
                unstick();
                return done.load();
            },
            std::chrono::hours(1));
    runner.join();
    return ended;
}

} // namespace velto::test
