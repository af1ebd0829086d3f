/*
 * Counts the threads of the current process whose name equals the given one. The Windows version
 * walks a thread snapshot and asks GetThreadDescription; the Linux version reads each
 * /proc/self/task entry's comm file. Both give -1 when the listing or lookup is unavailable.
 */
#include "support/thread_count.hpp"

#include <string>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <dirent.h>

#include <fstream>
#endif

namespace velto::test {

#ifdef _WIN32
int threads_named(std::string_view name)
{
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time; without it the count is -1 rather than 0.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto describe = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")));
    if (describe == nullptr) return -1;
    const HANDLE threads = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (threads == INVALID_HANDLE_VALUE) return -1;
    // Widens one char per wide character.
    const std::wstring wanted(name.begin(), name.end());
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(threads, &entry); more; more = ::Thread32Next(threads, &entry)) {
        // The snapshot covers the threads of every process, so only this process's are kept.
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
        const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        // Threads that exited or cannot be opened are skipped, not counted.
        if (thread == nullptr) continue;
        PWSTR description = nullptr;
        if (SUCCEEDED(describe(thread, &description)) && description != nullptr) {
            if (wanted == description) ++count;
            ::LocalFree(description);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(threads);
    return count;
}
#else
int threads_named(std::string_view name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* entry = readdir(tasks)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string thread_name;
        // getline drops comm's trailing newline.
        std::getline(comm, thread_name);
        if (thread_name == name) ++count;
    }
    closedir(tasks);
    return count;
}
#endif

} // namespace velto::test
