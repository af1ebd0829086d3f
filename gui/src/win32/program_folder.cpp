#include "win32/program_folder.hpp"

#include <windows.h>

#include <string>

namespace velto::gui::win32 {

std::filesystem::path program_folder()
{
    // GetModuleFileNameW cuts a path that does not fit without saying how
    // long it is; the buffer grows until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

} // namespace velto::gui::win32
