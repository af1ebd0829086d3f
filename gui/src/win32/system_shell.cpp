#include "win32/system_shell.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <wrl/client.h>

#include "core/path_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/paths.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

using Microsoft::WRL::ComPtr;

// ShellExecuteW reports failure as a value of 32 or less, the reason in
// GetLastError.
Status shell_open(const std::wstring& target)
{
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    const DWORD error = ::GetLastError();
    return Error(last_error_text(error != 0 ? error : static_cast<DWORD>(result)));
}

// "file:///C:/folder/name.html" with each character outside the unreserved
// set escaped as UTF-8, so that the fragment stays the fragment.
std::string file_url(const std::filesystem::path& file)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file:///";
    for (const char text_char : path_to_utf8(file)) {
        const auto c = static_cast<unsigned char>(text_char);
        if (c == '\\')
            url += '/';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/' || c == ':')
            url += static_cast<char>(c);
        else
            url += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return url;
}

} // namespace

Status open_uri(const std::string& uri) { return shell_open(to_wide(uri)); }

Status open_file(const std::filesystem::path& file, const std::string& fragment)
{
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing))
        return Error("cannot open " + path_to_utf8(file) + ": the file is not there");
    // A file name has no place for an anchor; its address does.
    Status opened =
        fragment.empty() ? shell_open(file.wstring()) : shell_open(to_wide(file_url(file) + "#" + fragment));
    if (!opened) return Error("cannot open " + path_to_utf8(file) + ": " + opened.error().message());
    return {};
}

std::filesystem::path downloads_folder()
{
    wchar_t* text = nullptr;
    std::filesystem::path folder;
    if (::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &text) == S_OK && text != nullptr)
        folder = std::filesystem::path(std::wstring(text));
    ::CoTaskMemFree(text);
    if (!folder.empty()) return folder;
    if (auto profile = platform::user_profile_dir()) return *profile / "Downloads";
    return std::filesystem::path("Downloads");
}

Result<std::optional<std::string>> pick_one_file(const std::string& title)
{
    ComPtr<IFileOpenDialog> dialog;
    HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        reinterpret_cast<void**>(dialog.GetAddressOf()));
    if (FAILED(result)) return Error(result_text(static_cast<std::int32_t>(result)));
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(to_wide(title).c_str());
    result = dialog->Show(nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
    if (FAILED(result)) return Error(result_text(static_cast<std::int32_t>(result)));
    ComPtr<IShellItem> item;
    if (result = dialog->GetResult(&item); FAILED(result)) return Error(result_text(static_cast<std::int32_t>(result)));
    wchar_t* path = nullptr;
    if (result = item->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(result) || path == nullptr)
        return Error(result_text(static_cast<std::int32_t>(FAILED(result) ? result : E_FAIL)));
    std::string chosen = platform::win::lossy_utf8(path);
    ::CoTaskMemFree(path);
    return std::optional<std::string>(std::move(chosen));
}

} // namespace velto::gui::win32
