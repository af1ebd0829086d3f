#pragma once
// The desktop backend on Linux: GTK windows and dialogs, the WebKitGTK web
// view, the AppIndicator tray icon, GIO's handlers and GLib's main loop.

#include <chrono>
#include <memory>

#include "program/desktop.hpp"

typedef struct _GtkApplication GtkApplication;

namespace velto::gui::gtk {

class GtkMainWindow;

class GtkDesktop final : public Desktop {
public:
    explicit GtkDesktop(GtkApplication* app);
    ~GtkDesktop() override;

    void post_to_main(std::function<void()> work) override;
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    MainWindow& create_main_window(MainWindowSpec spec) override;
    Result<std::unique_ptr<TrayIcon>> install_tray(TrayHandlers handlers) override;
    void quit() override;
    void open_uri(const std::string& uri, std::function<void(Status)> done) override;
    void open_file(const std::filesystem::path& file, const std::string& fragment,
                   std::function<void(Status)> done) override;
    Result<std::filesystem::path> resource_dir() override;
    std::filesystem::path downloads_dir() override;
    void pick_file(std::string title, std::function<void(Result<std::optional<std::string>>)> done) override;

private:
    GtkApplication* app_;
    std::unique_ptr<GtkMainWindow> window_;
};

// The folder of the files installed with the program: share/velto beside
// the program's own folder (bin/../share/velto).
Result<std::filesystem::path> program_resource_dir();

} // namespace velto::gui::gtk
