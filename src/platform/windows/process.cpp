#include "platform/process.hpp"

#include <utility>

#include "platform/windows/unsupported.hpp"

namespace velto::platform {

void ignore_broken_pipe_signal() {}

int current_process_id() { return 0; }

bool process_exists(int) { return false; }

void kill_child_groups_for_exit() noexcept {}

void kill_child_groups_on_termination_signals() {}

Result<ChildProcess> ChildProcess::spawn(const std::string&, const std::vector<std::string>&) { return unsupported(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1))
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release()
{
    pid_ = -1;
    stdin_fd_ = -1;
    stdout_fd_ = -1;
}

void ChildProcess::close_stdin() { stdin_fd_ = -1; }

WriteResult ChildProcess::write_input(std::string_view, Deadline) { return {}; }

ReadResult ChildProcess::read_output(char*, std::size_t, Deadline) { return {}; }

bool ChildProcess::is_running() { return false; }

bool ChildProcess::wait_for_exit(std::chrono::milliseconds) { return true; }

void ChildProcess::terminate_and_reap() { release(); }

} // namespace velto::platform
