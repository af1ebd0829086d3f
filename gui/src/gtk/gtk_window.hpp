#pragma once
// The window `main` on GTK: a GtkApplicationWindow holding the WebKitGTK web
// view that shows the page from our own scheme. Main thread only.

#include "program/desktop.hpp"

typedef struct _GtkApplication GtkApplication;

namespace velto::gui {

class GtkMainWindow final : public MainWindow {
public:
    // Creates the window (restoring its saved position and size, but never a
    // hidden state), loads the page and shows it. One per process.
    GtkMainWindow(GtkApplication* app, MainWindowSpec spec);
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    void show() override;
    void toggle() override;
    void hide() override;
    bool visible() const override;
    void save_state() override;
    void reload_page() override;
    std::string page_address() const override;
    void deliver(std::string_view event, std::string payload_json) override;
};

} // namespace velto::gui
