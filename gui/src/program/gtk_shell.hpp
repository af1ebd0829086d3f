#pragma once
// The commands' view of the desktop, on GTK: the window `main`, the tray,
// the system's opener and the file picker.

#include "shared/shell.hpp"
#include "window/system_open.hpp"

typedef struct _GtkApplication GtkApplication;

namespace velto::gui {

class GtkShell final : public Shell {
public:
    GtkShell(GtkApplication* app, const LinkRule& links) : app_(app), links_(links) {}

    void show_main_window() override;
    void toggle_main_window() override;
    void quit_app() override;
    Status open_link(const std::string& url) override;
    Status open_file(const std::filesystem::path& file, const std::string& fragment) override;
    Result<std::filesystem::path> resource_dir() override;
    void pick_plugin_file(std::function<void(std::optional<std::string>)> done) override;
    void update_tray(const Snapshot& snapshot, const UserSettings& settings) override;

private:
    GtkApplication* app_;
    const LinkRule& links_;
};

// The folder of the files installed with the program: share/velto beside
// the program's own folder (bin/../share/velto).
Result<std::filesystem::path> program_resource_dir();

} // namespace velto::gui
