#pragma once
// What the program asks of the system's shell: addresses and files handed to
// the system's handler, the user's Downloads folder and the single-file open
// dialog. Window's thread only.

#include <windows.h>

#include <shlwapi.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace velto::gui::win32 {

// Hands an address to the system's handler (the caller has checked it
// against the link rule). The error is the system's message with its code.
Status open_uri(const std::string& uri);

// Hands an existing local file to the system's handler, at the anchor
// `fragment` when that is not empty. The error names the file.
Status open_file(const std::filesystem::path& file, const std::string& fragment);

// How a page's address reaches the user's web browser: the command line to
// start, or, for a browser that registers no command (a packaged one), the
// program id the shell activates with the address.
struct BrowserLaunch {
    std::wstring command_line;
    std::wstring program_id;
};

// What the system's associations answer for `name` (a scheme or a file
// name's extension), asked with `flags`: the text, or nothing.
using AssociationQuery =
    std::function<std::optional<std::wstring>(ASSOCF flags, ASSOCSTR what, const std::wstring& name)>;

// The system's own associations, the user's choices included.
std::optional<std::wstring> system_association(ASSOCF flags, ASSOCSTR what, const std::wstring& name);

// How `address` goes to the browser the user chose for web addresses, else
// to the program set for web pages: nothing when neither is set.
std::optional<BrowserLaunch> browser_launch(const AssociationQuery& query, const std::wstring& address);

// The user's Downloads known folder, else Downloads in the user's profile.
std::filesystem::path downloads_folder();

// The system's open dialog for one existing file, titled `title`, with no
// filter, modal to `owner` (none: to nothing): the chosen path as UTF-8, or
// nothing when the user cancelled. The error is the system's message with
// its code.
Result<std::optional<std::string>> pick_one_file(const std::string& title, HWND owner);

} // namespace velto::gui::win32
