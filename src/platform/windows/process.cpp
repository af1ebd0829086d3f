#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/live_children.hpp"
#include "platform/termination.hpp"
#include "platform/program_search.hpp"
#include "platform/windows/child_pipe.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

// A named pipe per stream (platform/windows/child_pipe.hpp), opened for
// overlapped I/O on our side, so a read or a write waits on an event with the
// deadline's time-out. A read or a write under way belongs to this record
// (the system reads from `write_buffer` and writes into `read_buffer` until
// it completes or is cancelled), so it lives on the heap and never moves.
struct ChildProcess::Handles {
    win::Handle process;
    win::Handle job;
    win::Handle stdin_pipe;
    win::Handle stdout_pipe;
    win::Handle read_event;
    win::Handle write_event;
    OVERLAPPED read_overlapped{};
    OVERLAPPED write_overlapped{};
    bool read_pending = false;
    bool write_pending = false;
    bool read_ended = false;
    std::vector<char> read_buffer = std::vector<char>(64 * 1024);
    std::vector<char> write_buffer;
    std::size_t buffered_begin = 0; // bytes read but not handed out yet
    std::size_t buffered_end = 0;
};

namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;

// How long to wait for a process to end once its job was told to end, and
// for a cancelled read or write to land. Both are near at once; a process
// held in a driver, or a broken event, must not hang the caller for good.
constexpr DWORD kSettleLimitMs = 5000;

using win::Handle;
using win::PipePair;

// Milliseconds left until the deadline, rounded up, 0 once it passed.
DWORD milliseconds_until(Deadline deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

ChildGroup group_of(HANDLE job) { return reinterpret_cast<ChildGroup>(job); }

void end_job(ChildGroup job) noexcept { ::TerminateJobObject(reinterpret_cast<HANDLE>(job), 1); }

// Listed while its child runs; started while the program ends, it is ended
// at once.
void list_job(HANDLE job, DWORD pid)
{
    if (list_live_child(static_cast<int>(pid), group_of(job))) end_job(group_of(job));
}

// Ends the job and waits, a bounded time, for its first process. The job's
// handle is closed unless an end pass on another thread may still hold it.
void end_and_close_job(Handle& job, HANDLE process)
{
    const bool released = unlist_live_child(group_of(job.get()));
    if (!::TerminateJobObject(job.get(), 1)) ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kSettleLimitMs);
    if (!released) (void)job.release();
    job.close();
}

// A job that ends every process in it when its last handle closes: the
// child's helpers end with it, and none outlives this process.
DWORD create_job(Handle& job)
{
    if (!job.reset(::CreateJobObjectW(nullptr, nullptr))) return ::GetLastError();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

// Only these handles reach the child, whatever else is inheritable now.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles()
    {
        if (initialized_) ::DeleteProcThreadAttributeList(list());
    }

    DWORD build()
    {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return ::GetLastError();
        initialized_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return ::GetLastError();
        return ERROR_SUCCESS;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialized_ = false;
};

Error spawn_error(DWORD code) { return Error(system_error_text(static_cast<int>(code))); }

void end_child_jobs(Ending) noexcept { kill_child_groups_for_exit(); }

// An environment variable's text; empty when it is not set.
std::string environment_text(const wchar_t* name)
{
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return win::lossy_utf8(value);
        }
        value.resize(length);
    }
}

bool is_file(const std::string& path)
{
    const std::optional<std::wstring> wide = win::strict_wide(path);
    if (!wide) return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file to start `program` from, found by our own search, never the
// system's (platform/program_search.hpp).
Result<std::wstring> program_file(const std::string& program)
{
    const std::string path = environment_text(L"PATH");
    const std::string extensions = environment_text(L"PATHEXT");
    const FoundProgram found = find_windows_program(program, {path, extensions, is_file});
    switch (found.kind) {
    case FoundProgram::Kind::Found:
        if (std::optional<std::wstring> file = win::strict_wide(found.file)) return std::move(*file);
        return spawn_error(ERROR_NO_UNICODE_TRANSLATION);
    case FoundProgram::Kind::BatchFile:
        return Error("cannot start " + found.file +
                     ": a batch file runs only through cmd.exe, which reads its arguments by rules of its own; "
                     "start a program (.exe)");
    case FoundProgram::Kind::NotFound: break;
    }
    return spawn_error(ERROR_FILE_NOT_FOUND);
}

// Waits until the read or write under way finishes, the deadline passes or
// the wait fails.
win::PendingIo wait_for_io(HANDLE event, const OVERLAPPED& overlapped, Deadline deadline, DWORD& wait_error)
{
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(event, milliseconds_until(deadline));
        wait_error = waited == WAIT_FAILED ? ::GetLastError() : ERROR_SUCCESS;
        const win::PendingIo step = win::after_wait(waited, HasOverlappedIoCompleted(&overlapped));
        if (step != win::PendingIo::Running || milliseconds_until(deadline) == 0) return step;
    }
}

// Cancels a read or write under way and waits, a bounded time, for the
// cancel to land. False while it has not: its buffer is still the system's.
bool cancel_and_settle(HANDLE file, HANDLE event, OVERLAPPED& overlapped)
{
    ::CancelIoEx(file, &overlapped);
    if (!HasOverlappedIoCompleted(&overlapped)) ::WaitForSingleObject(event, kSettleLimitMs);
    return HasOverlappedIoCompleted(&overlapped);
}

} // namespace

void ignore_broken_pipe_signal() {} // a closed pipe is an error code here, never a signal

int current_process_id() { return static_cast<int>(::GetCurrentProcessId()); }

bool process_exists(int pid)
{
    if (pid <= 0) return false;
    const Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A handle opens as long as anyone holds one, also after the end.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void kill_child_groups_for_exit() noexcept { end_live_children(end_job); }

void kill_child_groups_on_termination_signals()
{
    add_termination_cleanup(CleanupStep::EndChildGroups, end_child_jobs);
}

Result<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args)
{
    Result<std::wstring> file = program_file(program);
    if (!file) return std::move(file).error();
    const std::optional<std::string> line = windows_command_line(program, args);
    if (!line) return spawn_error(ERROR_INVALID_PARAMETER);
    std::optional<std::wstring> wide_line = win::strict_wide(*line);
    if (!wide_line) return spawn_error(ERROR_NO_UNICODE_TRANSLATION);

    const std::optional<std::wstring> input_name = win::random_pipe_name();
    const std::optional<std::wstring> output_name = win::random_pipe_name();
    if (!input_name || !output_name) return spawn_error(ERROR_GEN_FAILURE);
    PipePair input;
    PipePair output;
    if (DWORD e = win::open_child_pipe(input, true, *input_name)) return spawn_error(e);
    if (DWORD e = win::open_child_pipe(output, false, *output_name)) return spawn_error(e);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle null_device(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                           OPEN_EXISTING, 0, nullptr));
    if (!null_device) return spawn_error(::GetLastError());
    Handle job;
    if (DWORD e = create_job(job)) return spawn_error(e);
    InheritedHandles inherited({input.childs.get(), output.childs.get(), null_device.get()});
    if (DWORD e = inherited.build()) return spawn_error(e);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.childs.get();
    startup.StartupInfo.hStdOutput = output.childs.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = inherited.list();
    PROCESS_INFORMATION started{};
    // The file found above, by name: the system searches nothing more.
    // Suspended until it is in its job: a helper it starts at once must
    // land in the job too.
    if (!::CreateProcessW(file->c_str(), wide_line->data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &started))
        return spawn_error(::GetLastError());
    Handle process(started.hProcess);
    const Handle thread(started.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD e = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), kSettleLimitMs);
        return spawn_error(e);
    }
    list_job(job.get(), started.dwProcessId);

    auto handles = std::make_unique<Handles>();
    // A child left suspended would never answer, and never end on its own.
    DWORD e = ::ResumeThread(thread.get()) == static_cast<DWORD>(-1) ? ::GetLastError() : ERROR_SUCCESS;
    if (!e && (!handles->read_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) ||
               !handles->write_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr))))
        e = ::GetLastError();
    if (e) {
        end_and_close_job(job, process.get());
        return spawn_error(e);
    }
    handles->process = std::move(process);
    handles->job = std::move(job);
    handles->stdin_pipe = std::move(input.ours);
    handles->stdout_pipe = std::move(output.ours);
    ChildProcess child(std::move(handles));
    child.pid_ = static_cast<int>(started.dwProcessId);
    return child;
}

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), handles_(std::move(other.handles_))
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        handles_ = std::move(other.handles_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release()
{
    if (!handles_) return;
    Handles& h = *handles_;
    // The system may still use a buffer of an operation under way: cancel it
    // and wait for the cancel. One that never lands keeps its record (and
    // its buffers) alive for good rather than let the system write into
    // freed memory.
    bool settled = true;
    if (h.write_pending) settled = cancel_and_settle(h.stdin_pipe.get(), h.write_event.get(), h.write_overlapped);
    if (h.read_pending)
        settled = cancel_and_settle(h.stdout_pipe.get(), h.read_event.get(), h.read_overlapped) && settled;
    h.write_pending = h.read_pending = false;
    terminate_and_reap();
    if (!settled) {
        (void)handles_.release();
        return;
    }
    h.stdin_pipe.close();
    h.stdout_pipe.close();
    handles_.reset();
}

bool ChildProcess::has_stdin() const { return handles_ && handles_->stdin_pipe; }

void ChildProcess::close_stdin()
{
    if (!handles_) return;
    Handles& h = *handles_;
    if (h.write_pending && !cancel_and_settle(h.stdin_pipe.get(), h.write_event.get(), h.write_overlapped)) {
        // Its buffer is still the system's: the pipe stays open with it.
        return;
    }
    h.write_pending = false;
    h.stdin_pipe.close();
}

WriteResult ChildProcess::write_input(std::string_view bytes, Deadline deadline)
{
    WriteResult result;
    if (!has_stdin()) {
        result.kind = WriteResult::Kind::Closed;
        return result;
    }
    Handles& h = *handles_;
    if (h.write_pending) {
        // An earlier write whose cancel never landed: the pipe is unusable.
        if (!HasOverlappedIoCompleted(&h.write_overlapped)) {
            result.error = ERROR_BUSY;
            return result;
        }
        h.write_pending = false;
    }
    while (result.written < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - result.written, kPipeBuffer);
        // Our own copy: the system may read it after this call returns.
        h.write_buffer.assign(bytes.data() + result.written, bytes.data() + result.written + chunk);
        h.write_overlapped = OVERLAPPED{};
        h.write_overlapped.hEvent = h.write_event.get();
        DWORD put = 0;
        if (::WriteFile(h.stdin_pipe.get(), h.write_buffer.data(), static_cast<DWORD>(chunk), &put,
                        &h.write_overlapped)) {
            result.written += put;
            continue;
        }
        DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            h.write_pending = true;
            DWORD wait_error = ERROR_SUCCESS;
            const win::PendingIo step = wait_for_io(h.write_event.get(), h.write_overlapped, deadline, wait_error);
            if (step != win::PendingIo::Finished &&
                !cancel_and_settle(h.stdin_pipe.get(), h.write_event.get(), h.write_overlapped)) {
                result.error = static_cast<int>(wait_error ? wait_error : ERROR_OPERATION_ABORTED);
                return result;
            }
            h.write_pending = false;
            // After a cancel, the part that reached the pipe before it.
            const BOOL done = ::GetOverlappedResult(h.stdin_pipe.get(), &h.write_overlapped, &put, FALSE);
            error = done ? ERROR_SUCCESS : ::GetLastError();
            result.written += put;
            if (step == win::PendingIo::WaitFailed) {
                result.error = static_cast<int>(wait_error);
                return result;
            }
            if (done && put == chunk) continue;
            if (step == win::PendingIo::Running || error == ERROR_OPERATION_ABORTED) {
                result.kind = WriteResult::Kind::TimedOut;
                return result;
            }
            if (done) continue;
        }
        result.kind = WriteResult::Kind::Failed;
        result.error = static_cast<int>(error);
        return result;
    }
    result.kind = WriteResult::Kind::Done;
    return result;
}

ReadResult ChildProcess::read_output(char* buffer, std::size_t capacity, Deadline deadline)
{
    ReadResult result;
    if (!handles_ || !handles_->stdout_pipe) {
        result.kind = ReadResult::Kind::End;
        return result;
    }
    Handles& h = *handles_;
    for (;;) {
        if (h.buffered_begin < h.buffered_end) {
            const std::size_t n = std::min(capacity, h.buffered_end - h.buffered_begin);
            std::copy_n(h.read_buffer.data() + h.buffered_begin, n, buffer);
            h.buffered_begin += n;
            result.kind = ReadResult::Kind::Data;
            result.size = n;
            return result;
        }
        if (h.read_ended) {
            result.kind = ReadResult::Kind::End;
            return result;
        }
        DWORD got = 0;
        BOOL done = FALSE;
        if (!h.read_pending) {
            h.read_overlapped = OVERLAPPED{};
            h.read_overlapped.hEvent = h.read_event.get();
            done = ::ReadFile(h.stdout_pipe.get(), h.read_buffer.data(), static_cast<DWORD>(h.read_buffer.size()), &got,
                              &h.read_overlapped);
            if (!done && ::GetLastError() == ERROR_IO_PENDING) h.read_pending = true;
        }
        if (h.read_pending) {
            // A read left under way by an earlier call is the same read:
            // its data goes to the next caller. It ends only when the system
            // says so, never because a wait failed.
            DWORD wait_error = ERROR_SUCCESS;
            switch (wait_for_io(h.read_event.get(), h.read_overlapped, deadline, wait_error)) {
            case win::PendingIo::Running: result.kind = ReadResult::Kind::TimedOut; return result;
            case win::PendingIo::WaitFailed:
                result.kind = ReadResult::Kind::Failed;
                result.error = static_cast<int>(wait_error);
                return result;
            case win::PendingIo::Finished: break;
            }
            h.read_pending = false;
            done = ::GetOverlappedResult(h.stdout_pipe.get(), &h.read_overlapped, &got, FALSE);
        }
        if (done) {
            h.buffered_begin = 0;
            h.buffered_end = got;
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
            h.read_ended = true;
            continue;
        }
        if (error == ERROR_MORE_DATA) { // a message pipe's rest; not ours, but harmless
            h.buffered_begin = 0;
            h.buffered_end = got;
            continue;
        }
        result.kind = ReadResult::Kind::Failed;
        result.error = static_cast<int>(error);
        return result;
    }
}

bool ChildProcess::is_running()
{
    if (pid_ < 0 || !handles_) return false;
    if (::WaitForSingleObject(handles_->process.get(), 0) == WAIT_TIMEOUT) return true;
    // Ended: what is left of its job goes with it, as its process group
    // does elsewhere. The pipes stay, for what it wrote before the end.
    terminate_and_reap();
    return false;
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit)
{
    if (pid_ < 0 || !handles_) return true;
    const auto ms = std::max<long long>(0, limit.count());
    ::WaitForSingleObject(handles_->process.get(),
                          ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms));
    return !is_running();
}

void ChildProcess::terminate_and_reap()
{
    if (pid_ < 0 || !handles_) return;
    Handles& h = *handles_;
    end_and_close_job(h.job, h.process.get());
    h.process.close();
    pid_ = -1;
}

} // namespace velto::platform
