/*
 * Picks a new file name in a download folder, making the folder first and numbering the name until
 * platform::path_exists finds no such file.
 */
#include "window/download_target.hpp"

#include <system_error>

#include "core/path_text.hpp"
#include "platform/files.hpp"

namespace velto::gui {

std::filesystem::path download_target(const std::filesystem::path& dir, const std::string& suggested)
{
    std::error_code ignored; // a folder that cannot be made fails the download, which says so
    std::filesystem::create_directories(dir, ignored);
    std::filesystem::path name = path_from_utf8(suggested).filename();
    if (name.empty() || name == "." || name == "..") name = "download";
    std::filesystem::path candidate = dir / name;
    // If "report.pdf" is taken, the next tries are "report (1).pdf", then "report (2).pdf"; only
    // the last extension moves, so "a.tar.gz" gives "a.tar (1).gz".
    for (int n = 1; platform::path_exists(candidate); ++n) {
        std::filesystem::path numbered = name.stem();
        numbered += " (" + std::to_string(n) + ")";
        numbered += name.extension();
        candidate = dir / numbered;
    }
    return candidate;
}

} // namespace velto::gui
