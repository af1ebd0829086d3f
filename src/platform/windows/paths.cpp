#include "platform/paths.hpp"

#include <string>

#include <windows.h>

#include <shlobj.h>

namespace velto::platform {
namespace {

// The known folders' ids, as the system publishes them.
constexpr GUID kRoamingAppData = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr GUID kLocalAppData = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr GUID kProfile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

std::optional<std::wstring> environment_variable(const wchar_t* name)
{
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// The override when its variable is set, else the system's known folder.
std::optional<std::filesystem::path> known_folder(const GUID& id, const wchar_t* override_variable)
{
    if (auto chosen = environment_variable(override_variable)) {
        std::filesystem::path path(*chosen);
        if (!path.is_absolute()) return std::nullopt;
        return path;
    }
    wchar_t* text = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
    std::optional<std::filesystem::path> folder;
    // Taken as UTF-16 as it is, so no name is lost on the way.
    if (found == S_OK) folder = std::filesystem::path(std::wstring(text, static_cast<std::size_t>(::lstrlenW(text))));
    ::CoTaskMemFree(text);
    return folder;
}

} // namespace

std::optional<std::filesystem::path> roaming_app_data_dir()
{
    return known_folder(kRoamingAppData, L"VELTO_ROAMING_APP_DATA_DIR");
}

std::optional<std::filesystem::path> user_state_dir()
{
    return known_folder(kLocalAppData, L"VELTO_LOCAL_APP_DATA_DIR");
}

std::string user_state_dir_unresolved() { return "the local application-data folder (%LOCALAPPDATA%) cannot be found"; }

std::optional<std::filesystem::path> user_profile_dir() { return known_folder(kProfile, L"VELTO_PROFILE_DIR"); }

std::optional<std::filesystem::path> executable_path()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        // A name that does not fit is cut to the buffer's size.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
}

} // namespace velto::platform
