#include "platform/dynamic_library.hpp"

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/windows/library_search.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace win {

void restrict_library_search() noexcept
{
    static const bool done = [] {
        ::SetDefaultDllDirectories(kProcessLibrarySearch);
        // Also for loads that ask for the older order (altered search path).
        ::SetDllDirectoryW(L"");
        return true;
    }();
    (void)done;
}

LibraryLoad library_load(const std::wstring& name)
{
    if (name.find_first_of(L"\\/:") == std::wstring::npos) return {name, LOAD_LIBRARY_SEARCH_SYSTEM32};
    // The loader takes its own folder only from an absolute path.
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(name), failed);
    if (failed) path = std::filesystem::path(name);
    path.make_preferred();
    return {path.wstring(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32};
}

} // namespace win

namespace {

// Before main, so that nothing loaded at any later time, by us or by a
// library of the system, is looked for in the current folder.
struct LibrarySearchRestrictedAtStart {
    LibrarySearchRestrictedAtStart() { win::restrict_library_search(); }
} const g_library_search_restricted_at_start;

// The system's id of the Program Files known folder.
constexpr GUID kProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};

} // namespace

Result<DynamicLibrary> DynamicLibrary::open(const std::string& name)
{
    win::restrict_library_search();
    const win::LibraryLoad load = win::library_load(win::to_wide(name));
    // A missing library or one of its dependencies must not stop the program
    // with a dialog box: the loader's error comes back instead.
    DWORD previous_mode = 0;
    const bool mode_changed =
        ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode) && previous_mode != SEM_FAILCRITICALERRORS;
    HMODULE module = ::LoadLibraryExW(load.file.c_str(), nullptr, load.flags);
    const DWORD error = module ? 0 : ::GetLastError();
    if (mode_changed) ::SetThreadErrorMode(previous_mode, nullptr);
    if (!module) return Error("cannot load " + name + ": " + system_error_text(static_cast<int>(error)));
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

std::vector<std::string> nvml_library_locations()
{
    // Current drivers put it in the system folder; older ones beside their
    // command-line tools under Program Files.
    std::vector<std::string> locations{"nvml.dll"};
    wchar_t* text = nullptr;
    if (::SHGetKnownFolderPath(kProgramFiles, 0, nullptr, &text) == S_OK) {
        const std::filesystem::path folder(std::wstring(text, static_cast<std::size_t>(::lstrlenW(text))));
        if (auto path = win::strict_utf8((folder / L"NVIDIA Corporation" / L"NVSMI" / L"nvml.dll").wstring()))
            locations.push_back(*path);
    }
    ::CoTaskMemFree(text);
    return locations;
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace velto::platform
