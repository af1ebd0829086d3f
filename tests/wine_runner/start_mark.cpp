// The first thing a Windows test program does when the wine runner
// (cmake/run-under-wine.sh) starts it: it creates the file that
// VELTO_WINE_START_MARK names, so the runner can tell a program wine never
// started from one that ran, and takes the variable away, so that nothing
// the program starts marks it too. The runner finds the variable's name in
// the program's file: a program without it is never started twice.
#include <windows.h>

#include <iterator>

namespace {

// Before every other constructor of the program (101 is the first priority
// open to programs): a test's own static objects may already read its input.
__attribute__((constructor(101))) void mark_start()
{
    wchar_t path[4096];
    const DWORD length = ::GetEnvironmentVariableW(L"VELTO_WINE_START_MARK", path, std::size(path));
    if (length == 0 || length >= std::size(path)) return;
    const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    ::SetEnvironmentVariableW(L"VELTO_WINE_START_MARK", nullptr);
}

} // namespace
