#include "platform/process_kill.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <unordered_map>

#include "platform/windows/error_text.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using win::Handle;
using win::message_with_result_code;

KillFailure open_failure(std::string reason) { return {KillFailure::Stage::Open, std::move(reason)}; }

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

std::optional<std::uint64_t> creation_time_of(DWORD pid)
{
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    return creation_time(process.get());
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

// Each process's parent, from one snapshot of the process table.
std::unordered_map<DWORD, DWORD> parent_table()
{
    std::unordered_map<DWORD, DWORD> parents;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    return parents;
}

// This process and every process it runs under. A parent's pid outlives
// the parent here: a "parent" that started after its child has the pid of
// one that ended, and the chain stops there.
bool is_self_or_ancestor(DWORD pid)
{
    const std::unordered_map<DWORD, DWORD> parents = parent_table();
    DWORD current = ::GetCurrentProcessId();
    std::optional<std::uint64_t> current_start = creation_time_of(current);
    // A cycle of reused pids is possible; the bound ends it.
    for (int depth = 0; depth < 4096; ++depth) {
        if (current == pid) return true;
        const auto found = parents.find(current);
        if (found == parents.end() || found->second == 0 || found->second == current) return false;
        const DWORD parent = found->second;
        const std::optional<std::uint64_t> parent_start = creation_time_of(parent);
        if (parent_start && current_start && *parent_start > *current_start) return false;
        current = parent;
        current_start = parent_start;
    }
    return false;
}

} // namespace

std::optional<KillFailure> terminate_process(const ProcessIdentity& target)
{
    if (target.pid == 0) return open_failure(message_with_result_code(ERROR_INVALID_PARAMETER));
    if (is_self_or_ancestor(target.pid))
        return KillFailure{KillFailure::Stage::Refused, "Velto does not end itself or a process it runs under"};

    // The handle pins the process: once its identity matches, the
    // termination can only reach that process, never a later owner of the pid.
    Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, target.pid));
    if (!process) return open_failure(message_with_result_code(::GetLastError()));
    const std::optional<std::uint64_t> started = creation_time(process.get());
    if (!started) return open_failure(message_with_result_code(::GetLastError()));
    const std::optional<std::string> name = image_name(process.get());
    if (!name) return open_failure(message_with_result_code(::GetLastError()));
    // A process that has ended is still there while anyone holds a handle
    // to it: for the user it is gone, as a pid no process has.
    DWORD exit_code = 0;
    if (::GetExitCodeProcess(process.get(), &exit_code) && exit_code != STILL_ACTIVE)
        return open_failure(message_with_result_code(ERROR_INVALID_PARAMETER));
    if (*started != target.start_time || *name != target.name)
        return open_failure("PID " + std::to_string(target.pid) + " now belongs to another process");

    if (!::TerminateProcess(process.get(), 1))
        return KillFailure{KillFailure::Stage::Terminate, message_with_result_code(::GetLastError())};
    return std::nullopt;
}

} // namespace velto::platform
