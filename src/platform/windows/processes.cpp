#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/native/processes.hpp"
#include "platform/process.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform::native {
namespace {

using win::Handle;
using win::message_with_result_code;

std::uint64_t to_u64(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When the process started, in 100 ns steps since 1601 (the system's clock).
std::optional<std::uint64_t> creation_time(HANDLE process)
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return to_u64(created);
}

// The executable's file name, as the process list shows it.
std::optional<std::string> image_name(HANDLE process)
{
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    const std::size_t slash = path.find_last_of(L"\\/");
    return win::lossy_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// One snapshot of the process table: each process's parent and file name;
// start times asked of the processes that the rule looks at.
class SnapshotLinks final : public ProcessLinks {
public:
    SnapshotLinks()
    {
        const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
             more = ::Process32NextW(snapshot.get(), &entry)) {
            links_[entry.th32ProcessID] = {
                entry.th32ProcessID, entry.th32ParentProcessID, std::nullopt,
                win::lossy_utf8(win::until_nul(entry.szExeFile, std::size(entry.szExeFile)))};
        }
    }

    std::optional<ProcessLink> find(std::uint32_t pid) override
    {
        const auto found = links_.find(pid);
        if (found == links_.end()) return std::nullopt;
        return with_start_time(found->second);
    }

    std::vector<ProcessLink> children_of(std::uint32_t pid) override
    {
        std::vector<ProcessLink> children;
        for (auto& [child, link] : links_)
            if (link.parent == pid && child != pid) children.push_back(with_start_time(link));
        return children;
    }

private:
    // A parent's pid outlives the parent here, so the rule compares start
    // times: asked once per process.
    ProcessLink with_start_time(ProcessLink& link)
    {
        if (!link.start_time && asked_.insert(link.pid).second) {
            if (const Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, link.pid)})
                link.start_time = creation_time(process.get());
        }
        return link;
    }

    std::unordered_map<std::uint32_t, ProcessLink> links_;
    std::unordered_set<std::uint32_t> asked_;
};

constexpr std::string_view kConsoleHosts[] = {"conhost.exe", "OpenConsole.exe"};

} // namespace

std::unique_ptr<ProcessLinks> system_process_links() { return std::make_unique<SnapshotLinks>(); }

std::span<const std::string_view> console_host_names() { return kConsoleHosts; }

bool process_has_ended(std::uint32_t pid) { return !process_exists(static_cast<int>(pid)); }

Result<PinnedProcess> PinnedProcess::pin(std::uint32_t pid)
{
    if (pid == 0) return Error(message_with_result_code(ERROR_INVALID_PARAMETER));
    Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return Error(message_with_result_code(::GetLastError()));
    return PinnedProcess(pid, reinterpret_cast<std::intptr_t>(process.release()));
}

PinnedProcess::PinnedProcess(PinnedProcess&& other) noexcept
    : pid_(other.pid_), native_(std::exchange(other.native_, -1))
{}

PinnedProcess::~PinnedProcess()
{
    if (native_ != -1) {
        const Handle closing(reinterpret_cast<HANDLE>(native_));
    }
}

Result<ProcessNow> PinnedProcess::identify() const
{
    const HANDLE process = reinterpret_cast<HANDLE>(native_);
    const std::optional<std::uint64_t> started = creation_time(process);
    if (!started) return Error(message_with_result_code(::GetLastError()));
    const std::optional<std::string> name = image_name(process);
    if (!name) return Error(message_with_result_code(::GetLastError()));
    // A process that has ended is still there while anyone holds a handle
    // to it: for the user it is gone, as a pid no process has.
    DWORD exit_code = 0;
    if (::GetExitCodeProcess(process, &exit_code) && exit_code != STILL_ACTIVE)
        return Error(message_with_result_code(ERROR_INVALID_PARAMETER));
    // The system's own threads are no processes there.
    return ProcessNow{ProcessIdentity{pid_, *name, *started}, false};
}

std::optional<KillFailure> PinnedProcess::terminate()
{
    if (!::TerminateProcess(reinterpret_cast<HANDLE>(native_), 1))
        return KillFailure{KillFailure::Stage::Terminate, message_with_result_code(::GetLastError())};
    return std::nullopt;
}

} // namespace velto::platform::native
