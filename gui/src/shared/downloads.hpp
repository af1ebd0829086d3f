#pragma once
// Where downloads from the page go: the snapshot text.

#include <filesystem>

namespace velto::gui {

// The XDG download folder, or Downloads in the user's profile when none is set.
std::filesystem::path downloads_dir();

} // namespace velto::gui
