#pragma once
// Polling for a condition that another thread or process brings about.

#include <chrono>
#include <thread>

namespace velto::test {

// Polls until `ready` holds or the limit passes; generous by default, for a
// busy machine.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

} // namespace velto::test
