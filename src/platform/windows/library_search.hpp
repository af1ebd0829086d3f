#pragma once
// Where the loader looks for a library. Only folders that an administrator
// controls are searched: never the current folder (which any download or
// shared folder can make the current one) and never PATH.

#include <string>

#include <windows.h>

namespace velto::platform::win {

// The process's default, for every load that names no folders of its own
// (the system's, a library's): the program's own folder and the system
// folder. Without the program's folder the system's own components fail
// to load what they need under wine (a running plugin's removal hung).
constexpr DWORD kProcessLibrarySearch = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// Sets the default above and takes the current folder out of the older
// search order too. Runs once before main in every program that links this
// layer; later calls do nothing.
void restrict_library_search() noexcept;

// A library to load: the name given to the loader and the folders searched
// for it and for the libraries it needs.
struct LibraryLoad {
    std::wstring file;
    DWORD flags = 0;
};

// A bare name is looked for in the system folder alone. A path, made
// absolute, is loaded from there, and what it needs from its own folder and
// the system folder.
LibraryLoad library_load(const std::wstring& name);

} // namespace velto::platform::win
