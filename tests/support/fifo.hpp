#pragma once
// A named pipe in place of a file, and a guard for a call that may block on
// it: when the call has not returned in time, a writer is attached so it
// does, and the test fails instead of hanging.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::test {

inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

// Runs `call`; true when it returned within `limit`. Otherwise the fifo gets
// a writer that closes at once (the reader then sees its end) and the call
// is waited for.
inline bool returns_within(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool in_time = done.wait_for(limit) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    runner.join();
    return in_time;
}

} // namespace velto::test
