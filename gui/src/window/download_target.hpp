#pragma once
// Where a download from the page (the snapshot text) is saved.

#include <filesystem>
#include <string>

namespace velto::gui {

// A file in `dir` that does not exist yet: the suggested name without any
// folder part ("download" when there is none left), then "name (1).ext",
// "name (2).ext" and so on. A download never replaces a file. `dir` is made
// when it is missing (a new account may have no Downloads folder yet).
std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested);

} // namespace velto::gui
