#pragma once
// The window `main` on GTK: a GtkApplicationWindow holding the WebKitGTK web
// view that shows the page from our own scheme. Main thread only.

#include <memory>

#include "program/desktop.hpp"

typedef struct _GtkApplication GtkApplication;

namespace velto::gui::gtk {

class GtkMainWindow final : public MainWindow {
public:
    // Creates the window (at its saved place, as restored_state says), loads
    // the page and shows it.
    GtkMainWindow(GtkApplication* app, MainWindowSpec spec);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    void show() override;
    void hide() override;
    bool visible() const override;
    void save_state() override;
    void reload_page() override;
    std::string page_address() const override;
    void deliver(std::string_view event, std::string payload_json) override;

    // What the window's and the view's signals work on.
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace velto::gui::gtk
