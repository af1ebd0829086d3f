#include "desktop_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/path_text.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace velto::test::windesk {
namespace {

std::string window_text(HWND window)
{
    wchar_t text[2048] = {};
    // WM_GETTEXT answers for another process's windows too (GetWindowTextW
    // does not for its controls).
    ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                          nullptr);
    return utf16_to_utf8(std::wstring_view(text));
}

std::wstring class_of(HWND window)
{
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

} // namespace

std::filesystem::path from_build(const std::string& unix_path)
{
    std::string windows = "Z:" + unix_path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return std::filesystem::path(utf8_to_utf16(windows));
}

std::filesystem::path browser_log()
{
    const char* log = std::getenv("VELTO_TEST_BROWSER_LOG");
    return log == nullptr ? std::filesystem::path() : from_build(log);
}

ProgramFolder::ProgramFolder(Loader loader) : path_(make_temp_folder("velto-gui"))
{
    std::filesystem::copy_file(from_build(VELTO_GUI_EXE), program());
    // The page's font, as the build and the setup put it beside the program.
    for (const auto& file : std::filesystem::directory_iterator(from_build(VELTO_GUI_EXE).parent_path()))
        if (file.path().filename().string().rfind("JetBrainsMono-", 0) == 0)
            std::filesystem::copy_file(file.path(), path_ / file.path().filename());
    if (loader == Loader::sdk) std::filesystem::copy_file(from_build(VELTO_SDK_LOADER), path_ / "WebView2Loader.dll");
    if (loader == Loader::standin)
        std::filesystem::copy_file(from_build(VELTO_STANDIN_LOADER), path_ / "WebView2Loader.dll");
}

ProgramFolder::~ProgramFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> standin_log(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    std::istringstream text(read_text(folder / "standin-log.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool logged(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

namespace {

HANDLE inheritable_file(const std::filesystem::path& file)
{
    if (file.empty()) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

} // namespace

Launched::Launched(const std::filesystem::path& program, const std::filesystem::path& error_file,
                   const std::wstring& arguments, const std::filesystem::path& output_file)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE error = inheritable_file(error_file);
    HANDLE output = inheritable_file(output_file);
    const bool redirected = error != INVALID_HANDLE_VALUE || output != INVALID_HANDLE_VALUE;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        if (error != INVALID_HANDLE_VALUE) startup.hStdError = error;
        if (output != INVALID_HANDLE_VALUE) startup.hStdOutput = output;
    }
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    PROCESS_INFORMATION info{};
    const std::wstring folder = program.parent_path().wstring();
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, redirected, 0, nullptr, folder.c_str(),
                         &startup, &info)) {
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    }
    if (error != INVALID_HANDLE_VALUE) ::CloseHandle(error);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
}

Launched::~Launched()
{
    if (process_ == nullptr) return;
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, 10000);
    }
    ::CloseHandle(process_);
}

std::optional<DWORD> Launched::wait_exit(std::chrono::milliseconds limit)
{
    if (process_ == nullptr) return std::nullopt;
    if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    if (!::GetExitCodeProcess(process_, &status)) return std::nullopt;
    return status;
}

std::vector<HWND> windows_of(DWORD pid, const std::wstring& class_name)
{
    struct Search {
        DWORD pid;
        const std::wstring& class_name;
        std::vector<HWND> found;
    } search{pid, class_name, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid && ::IsWindowVisible(window) && class_of(window) == s.class_name)
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<MessageBoxSeen> wait_for_message_box(DWORD pid, std::chrono::milliseconds limit)
{
    HWND box = nullptr;
    if (!wait_until(
            [&] {
                const auto found = windows_of(pid, L"#32770");
                box = found.empty() ? nullptr : found.front();
                return box != nullptr;
            },
            limit))
        return std::nullopt;
    MessageBoxSeen seen{box, window_text(box), {}};
    // The text is the one static control that holds words (the icon is another).
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (class_of(child) != L"Static") continue;
        std::string text = window_text(child);
        if (text.size() > seen.text.size()) seen.text = std::move(text);
    }
    return seen;
}

bool has_button(HWND box, int id) { return ::GetDlgItem(box, id) != nullptr; }

void press_button(HWND box, int id)
{
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, id)));
}

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace velto::test::windesk
