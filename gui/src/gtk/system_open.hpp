#pragma once
// The system's handlers and folders, through GIO and GLib.

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace velto::gui::gtk {

// Hands an address to the system's default handler for its scheme.
Status launch_uri(const std::string& uri);

// A local file, by its file: address (with "#fragment" when one is given);
// a file no program opens is an error that names it.
Status launch_file(const std::filesystem::path& file, const std::string& fragment);

// The XDG download folder, or Downloads in the user's profile when none is set.
std::filesystem::path user_downloads_dir();

} // namespace velto::gui::gtk
