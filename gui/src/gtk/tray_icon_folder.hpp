#pragma once
// The tray takes its picture by name from an icon folder of ours: every
// redraw is a new PNG file under a new name, because tray hosts keep what
// they once loaded under a name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "tray/tray_chart.hpp"

namespace velto::gui::gtk {

// Overrides where the folder is made (for tests that look at the pictures).
inline constexpr const char* kTrayIconDirVariable = "VELTO_TRAY_ICON_DIR";

class TrayIconFolder {
public:
    // A new private folder (mode 0700) under $XDG_RUNTIME_DIR, else under the
    // temporary folder, named after this process ("velto-tray-<pid>-XXXXXX");
    // the folders there of programs that no longer run are removed first. Or
    // the folder that VELTO_TRAY_ICON_DIR names, made when missing. Error:
    // "creating tray icon folder {}: {}".
    static Result<TrayIconFolder> create();

    TrayIconFolder(TrayIconFolder&& other) noexcept;
    TrayIconFolder& operator=(TrayIconFolder&&) = delete;
    TrayIconFolder(const TrayIconFolder&) = delete;
    TrayIconFolder& operator=(const TrayIconFolder&) = delete;
    // Removes the pictures it wrote, and the folder when it made it.
    ~TrayIconFolder();

    const std::filesystem::path& path() const { return path_; }

    // Writes the picture under a new icon name and answers the name (the
    // file is "<name>.png"). The previous picture stays for a host that is
    // still loading it; older ones are removed.
    Result<std::string> add(const TrayPicture& picture);

private:
    TrayIconFolder(std::filesystem::path path, bool made_here);

    std::filesystem::path path_;
    bool made_here_ = false;
    std::uint64_t next_ = 0;
    std::vector<std::filesystem::path> written_;
};

// From now on the program's end by a signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, and the crashes SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP)
// removes the folder that a living TrayIconFolder made, in its clean-up step
// (platform/termination.hpp), before the program ends as it would have.
// Called before the web engine installs its own handlers, which hand on
// what they do not handle themselves.
void remove_tray_folder_on_ending_signals();

} // namespace velto::gui::gtk
