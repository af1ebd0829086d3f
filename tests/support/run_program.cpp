/*
 * Runs a test binary with the given arguments, environment changes, working folder, standard input
 * and time limit, and collects its standard output, standard error and exit code, plus whether the
 * time limit ended it. On Windows it makes three pipes and a job that kills its processes when the
 * job's handle closes, then a suspended child that joins the job before it runs; one thread feeds
 * input and two tasks read the outputs while the caller waits for the deadline. On Linux it builds
 * argv and envp before fork, then one poll loop reads both outputs and writes the input until both
 * outputs close or the deadline passes. bin_path gives where test binaries live, in a sanitized
 * subfolder when asked.
 */
#include "support/run_program.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <future>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/windows/wide_text.hpp"
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace velto::test {

#ifdef _WIN32
// For example, name "velto" with sanitized set gives VELTO_TEST_BIN_DIR followed by
// "/sanitized/velto.exe".
std::string bin_path(const std::string& name, bool sanitized)
{
    return std::string(VELTO_TEST_BIN_DIR) + (sanitized ? "/sanitized/" : "/") + name + ".exe";
}

namespace {

// Closes its handle once, at scope end or at an earlier close(); copying is deleted so two owners
// never close the same handle.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close()
    {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
        value = nullptr;
    }
};

// This process's environment with the options' changes, as the block
// CreateProcessW takes: "NAME=value" entries, each ended by a NUL, then a NUL.
// Names are compared without regard to case, as the system does.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::wstring> entries;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        // The system's block is NUL-ended strings followed by an empty one; stepping by wcslen + 1
        // stops at that empty string.
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1)
            entries.emplace_back(entry);
        ::FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring wide_name = platform::win::to_wide(name) + L"=";
        // The name match ignores case, so a change {"Path", "x"} removes "PATH=..." and adds
        // "Path=x". A change with no value only removes the entry.
        std::erase_if(entries, [&](const std::wstring& entry) {
            return ::_wcsnicmp(entry.c_str(), wide_name.c_str(), wide_name.size()) == 0;
        });
        if (value) entries.push_back(wide_name + platform::win::to_wide(*value));
    }
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    return block + L'\0';
}

// The text a program printed, its line ends as on Linux: the C runtime's
// text mode writes "\r\n" for each "\n".
std::string read_all(HANDLE pipe)
{
    std::string text;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    // Drops each '\r' directly before a '\n': "a\r\nb\r" becomes "a\nb\r", and a lone '\r' is
    // kept.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines += text[i];
    return lines;
}

} // namespace

// The child inherits only its three pipe ends and runs in a job that ends
// every process in it when the job's handle closes: at the end of the run,
// or with this process.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options)
{
    // A run that never started says where it stopped, apart from a program
    // that ended with -1 itself.
    auto not_started = [](const char* step) {
        ProgramRun run;
        run.err = std::string("run_program: ") + step + " failed (os error " + std::to_string(::GetLastError()) + ")";
        return run;
    };
    const auto line = platform::windows_command_line(program, args);
    if (!line) {
        ProgramRun run;
        run.err = "run_program: no command line for these arguments";
        return run;
    }
    std::wstring wide_line = platform::win::to_wide(*line);

    // All three pipes are made inheritable here; the loop below clears inheritance on this
    // process's own ends, so the child can hold only its three.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    if (!::CreatePipe(&in_read.value, &in_write.value, &inheritable, 0) ||
        !::CreatePipe(&out_read.value, &out_write.value, &inheritable, 0) ||
        !::CreatePipe(&err_read.value, &err_write.value, &inheritable, 0))
        return not_started("CreatePipe");
    for (HANDLE own : {in_write.value, out_read.value, err_read.value})
        ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

    // With this handle list, CreateProcessW passes just these three handles to the child, even
    // though handle inheritance is on.
    HANDLE inherited[] = {in_read.value, out_write.value, err_write.value};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                     nullptr))
        return not_started("the handle list");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_read.value;
    startup.StartupInfo.hStdOutput = out_write.value;
    startup.StartupInfo.hStdError = err_write.value;
    startup.lpAttributeList = list;

    Handle job;
    job.value = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing job.value, which Handle does on every return from here, ends every process still in
    // the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring environment = environment_block(options.env);
    const std::wstring cwd = options.cwd ? platform::win::to_wide(*options.cwd) : std::wstring();
    PROCESS_INFORMATION started{};
    // CREATE_SUSPENDED: the child is put in the job before any of its code runs, so anything it
    // starts later is in the job too.
    const BOOL created = ::CreateProcessW(
        nullptr, wide_line.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
        environment.data(), options.cwd ? cwd.c_str() : nullptr, &startup.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(list);
    if (!created) return not_started("CreateProcessW");
    Handle process, thread;
    process.value = started.hProcess;
    thread.value = started.hThread;
    ::AssignProcessToJobObject(job.value, process.value);
    ::ResumeThread(thread.value);
    // This process's copies of the child's ends are closed, so each read_all sees the end of its
    // output once the child side closes its ends.
    for (Handle* child_end : {&in_read, &out_write, &err_write}) child_end->close();

    // A writer and a reader per stream of their own, so neither side waits
    // for the other to drain a full pipe.
    std::thread writer([&in_write, input = options.input] {
        DWORD written = 0;
        for (std::size_t at = 0; at < input.size(); at += written)
            if (!::WriteFile(in_write.value, input.data() + at, static_cast<DWORD>(input.size() - at), &written,
                             nullptr))
                break;
        in_write.close();
    });
    auto out = std::async(std::launch::async, read_all, out_read.value);
    auto err = std::async(std::launch::async, read_all, err_read.value);

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Both outputs share one deadline. Terminating the job ends its processes with code 1, so
    // their pipe ends close and both get() calls return.
    if (out.wait_until(deadline) != std::future_status::ready ||
        err.wait_until(deadline) != std::future_status::ready) {
        run.timed_out = true;
        ::TerminateJobObject(job.value, 1);
    }
    run.out = out.get();
    run.err = err.get();
    writer.join();
    ::WaitForSingleObject(process.value, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.value, &code);
    run.exit_code = static_cast<int>(code);
    return run;
}
#else
// Same layout as on Windows, without the extension.
std::string bin_path(const std::string& name, bool sanitized)
{
    return std::string(VELTO_TEST_BIN_DIR) + (sanitized ? "/sanitized/" : "/") + name;
}

namespace {

// This process's environment with the options' changes.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' uses its whole text as the name. Each inherited entry named in
        // changes is dropped and replaced below only if its change has a value.
        if (!changes.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

// The pointers point into texts, so they stay valid only while texts lives and is not changed; the
// trailing null ends the list as execve needs.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // If any pipe cannot be made, a default ProgramRun is returned and no child is started.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return {};

    // Everything the child needs is made here: tests run programs from
    // several threads at once, and between fork and exec a child of a
    // threaded program may only make async-signal-safe calls. An allocation
    // or setenv there can wait forever on a lock another thread held at the
    // fork (seen under ThreadSanitizer).
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<std::string> environment = child_environment(options.env);
    std::vector<char*> envp = pointers_to(environment);
    const char* cwd = options.cwd ? options.cwd->c_str() : nullptr;

    // Taken before fork: if the parent died before prctl, the child already has a new parent and
    // the death signal would never come, so it exits instead.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Dies with the test program, also when a time-out kills it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        // The copies on 0, 1 and 2 are not close-on-exec, while the original O_CLOEXEC pipe ends
        // close at execve.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Exit code 126 means chdir failed and 127 means execve failed, so the caller can tell the
        // two apart.
        if (cwd && chdir(cwd) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // With the child's ends closed here, a read returns 0 once the child side has closed its ends.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProgramRun run;
    std::string_view input = options.input;
    int in_fd = in_pipe[1];
    // With no input, the write end closes at once, so the child sees end of input on its first
    // read.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    // Process-wide: a child that closes its input early makes write return -1 instead of killing
    // this process, and that closes in_fd below.
    signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int open_outputs = 2;
    while (open_outputs > 0) {
        // Recomputed each pass, so poll never waits past the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // in_fd comes last so a count of 2 leaves it out once it is closed; poll ignores the -1 of
        // an output that has already closed.
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, in_fd >= 0 ? 3 : 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: a closed writer makes read return 0, which marks that output
            // done; when both are done, open_outputs reaches 0 and the loop ends.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --open_outputs;
            }
        }
        // POLLERR or POLLHUP means the reader has gone; the write then fails and the input end is
        // closed.
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            if (n < 0 || input.empty()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    // Also closes what is still open after a time-out or a poll error.
    for (int fd : {out_pipe[0], err_pipe[0], in_fd})
        if (fd >= 0) close(fd);
    int status = 0;
    // Reaps the child after a kill as well, so no zombie remains.
    waitpid(pid, &status, 0);
    // A signal gives 128 plus its number: a child killed by SIGKILL at a time-out reports 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
#endif

} // namespace velto::test
