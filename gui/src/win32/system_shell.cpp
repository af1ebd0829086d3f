#include "win32/system_shell.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <wrl/client.h>

#include <optional>
#include <string>

#include "core/path_text.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/paths.hpp"
#include "win32/system_message.hpp"

namespace velto::gui::win32 {

using platform::win::to_wide;

namespace {

using Microsoft::WRL::ComPtr;

// Opens `target` with the shell's handler for it or, given a program id,
// with that program (a packaged browser is started so). The shell shows no
// box of its own (the caller tells the error), and is done with the handler
// when the call returns.
Status shell_open(const std::wstring& target, const std::wstring& program_id = {})
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    if (!program_id.empty()) {
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = program_id.c_str();
    }
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return {};
    // Where the reason is not in GetLastError, the shell's code of 32 or
    // less in hInstApp names it.
    const DWORD error = ::GetLastError();
    return Error(last_error_text(error != 0 ? error : static_cast<DWORD>(reinterpret_cast<INT_PTR>(info.hInstApp))));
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

// The command with `argument` where it takes what is opened, else at its end.
// The address is escaped, so it needs no quotes of its own.
std::wstring with_argument(std::wstring command, const std::wstring& argument)
{
    // "%*" stands for further arguments, of which there are none.
    if (const auto at = command.find(L"%*"); at != std::wstring::npos) command.erase(at, 2);
    for (const wchar_t* marker : {L"%1", L"%L", L"%l"})
        if (const auto at = command.find(marker); at != std::wstring::npos) return command.replace(at, 2, argument);
    return command + L" \"" + argument + L"\"";
}

Status run_command(std::wstring command)
{
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &started))
        return Error(last_error_text(::GetLastError()));
    const platform::win::Handle thread(started.hThread);
    const platform::win::Handle process(started.hProcess);
    return {};
}

} // namespace

std::optional<std::wstring> system_association(ASSOCF flags, ASSOCSTR what, const std::wstring& name)
{
    // A command is asked for the verb that opens; other answers take none.
    const wchar_t* verb = what == ASSOCSTR_COMMAND ? L"open" : nullptr;
    flags |= ASSOCF_NOTRUNCATE;
    DWORD size = 0;
    if (::AssocQueryStringW(flags, what, name.c_str(), verb, nullptr, &size) != S_FALSE || size <= 1)
        return std::nullopt;
    std::wstring text(size, L'\0');
    if (FAILED(::AssocQueryStringW(flags, what, name.c_str(), verb, text.data(), &size))) return std::nullopt;
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<BrowserLaunch> browser_launch(const AssociationQuery& query, const std::wstring& address)
{
    // Asked as a scheme, the association is the browser the user chose for
    // web addresses; asked as a plain name, "http" would be read as a class
    // of its own: the machine's old handler, whatever the user chose.
    if (auto command = query(ASSOCF_IS_PROTOCOL, ASSOCSTR_COMMAND, L"http"))
        return BrowserLaunch{with_argument(std::move(*command), address), {}};
    if (auto program_id = query(ASSOCF_IS_PROTOCOL, ASSOCSTR_PROGID, L"http"))
        return BrowserLaunch{{}, std::move(*program_id)};
    if (auto command = query(ASSOCF_NONE, ASSOCSTR_COMMAND, L".html"))
        return BrowserLaunch{with_argument(std::move(*command), address), {}};
    return std::nullopt;
}

Status open_uri(const std::string& uri) { return shell_open(to_wide(uri)); }

Status open_file(const std::filesystem::path& file, const std::string& fragment)
{
    std::error_code missing;
    if (!std::filesystem::is_regular_file(file, missing))
        return Error("cannot open " + path_to_utf8(file) + ": the file is not there");
    // The shell drops the anchor of a file's address, and a file of its own
    // opens with whatever the user set for its kind: the page goes to the
    // web browser, by its address with the anchor.
    const std::wstring address = to_wide(file_url(file) + (fragment.empty() ? "" : "#" + fragment));
    const auto launch = browser_launch(system_association, address);
    if (!launch) return Error("cannot open " + path_to_utf8(file) + ": no program is set to open web pages");
    Status opened =
        launch->command_line.empty() ? shell_open(address, launch->program_id) : run_command(launch->command_line);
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

Result<std::optional<std::string>> pick_one_file(const std::string& title, HWND owner)
{
    ComPtr<IFileOpenDialog> dialog;
    HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        reinterpret_cast<void**>(dialog.GetAddressOf()));
    if (FAILED(result)) return Error(result_text(static_cast<std::int32_t>(result)));
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(to_wide(title).c_str());
    result = dialog->Show(owner);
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
