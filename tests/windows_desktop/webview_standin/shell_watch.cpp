#include "shell_watch.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "import_patch.hpp"
#include "standin_support.hpp"

namespace velto::standin {
namespace {

using test::windesk::ImportPatch;

const ImportPatch* execute_patch = nullptr;
const ImportPatch* execute_ex_patch = nullptr;

void seen(const std::string& call, LPCWSTR file)
{
    const std::string handler = running_handler();
    if (!handler.empty()) record("shell-call-in-handler", handler);
    record("shell-call", call + "\t" + (file != nullptr ? utf8(file) : std::string()));
}

HINSTANCE WINAPI execute(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show)
{
    seen("ShellExecuteW", file);
    return execute_patch->original<decltype(&::ShellExecuteW)>()(window, verb, file, parameters, folder, show);
}

BOOL WINAPI execute_ex(SHELLEXECUTEINFOW* info)
{
    std::string call = "ShellExecuteExW";
    if (info != nullptr && (info->fMask & SEE_MASK_FLAG_NO_UI) != 0) call += " no-ui";
    if (info != nullptr && (info->fMask & SEE_MASK_NOASYNC) != 0) call += " no-async";
    seen(call, info != nullptr ? info->lpFile : nullptr);
    return execute_ex_patch->original<decltype(&::ShellExecuteExW)>()(info);
}

} // namespace

void watch_shell_calls()
{
    static const ImportPatch execute_in("SHELL32.dll", "ShellExecuteW", reinterpret_cast<void*>(&execute));
    static const ImportPatch execute_ex_in("SHELL32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&execute_ex));
    execute_patch = &execute_in;
    execute_ex_patch = &execute_ex_in;
}

} // namespace velto::standin
