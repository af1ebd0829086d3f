#pragma once
// A named pipe in place of a file, and a guard for a call that may block on
// it: when the call has not returned in time, the pipe's other end is
// attached or closed so it does, and the test fails instead of hanging.
//
// Linux puts a fifo at any path; Windows keeps pipes in the system's pipe
// namespace (\\.\pipe\...), so there a test gets its pipe's path from a
// ListeningPipe and cannot put one where a given file belongs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <string>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velto::test {

namespace detail {

// Runs `call` on a thread of its own; true when it returned within `limit`.
// Otherwise `release` is called until the call has returned.
inline bool returns_within(const std::function<void()>& call, std::chrono::milliseconds limit,
                           const std::function<void()>& release)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool in_time = done.wait_for(limit) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) release();
    runner.join();
    return in_time;
}

} // namespace detail

#ifdef _WIN32
// A pipe server that waits for a client: opening its path does not block,
// but a read of the client's end waits until the server writes or closes.
class ListeningPipe {
public:
    ListeningPipe()
    {
        static std::atomic<int> count{0};
        path_ = "\\\\.\\pipe\\velto-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count);
        handle_ = ::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    }
    ~ListeningPipe() { close(); }
    ListeningPipe(const ListeningPipe&) = delete;
    ListeningPipe& operator=(const ListeningPipe&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::filesystem::path& path() const { return path_; }
    // A client's pending read then ends.
    void close()
    {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        ::DisconnectNamedPipe(handle_);
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline bool returns_within(ListeningPipe& pipe, const std::function<void()>& call,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    return detail::returns_within(call, limit, [&pipe] { pipe.close(); });
}
#else
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

// Runs `call`; true when it returned within `limit`. Otherwise the fifo gets
// a writer that closes at once (the reader then sees its end) and the call
// is waited for.
inline bool returns_within(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    return detail::returns_within(call, limit, [&fifo] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
}
#endif

} // namespace velto::test
