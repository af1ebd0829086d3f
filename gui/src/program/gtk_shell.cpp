#include "program/gtk_shell.hpp"

#include <gtk/gtk.h>

#include "core/unicode.hpp"
#include "platform/paths.hpp"
#include "tray/app_tray.hpp"
#include "window/main_window.hpp"

namespace velto::gui {
namespace {

constexpr const char* kPickerTitle = "Select a Velto plugin binary";

struct PickerRequest {
    std::function<void(std::optional<std::string>)> done;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* request = static_cast<PickerRequest*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            if (char* local = g_file_get_path(file)) {
                path = lossy_utf8(local);
                g_free(local);
            }
            g_object_unref(file);
        }
    }
    request->done(std::move(path));
    delete request;
    g_object_unref(dialog);
}

} // namespace

void GtkShell::show_main_window() { velto::gui::show_main_window(); }

void GtkShell::toggle_main_window() { velto::gui::toggle_main_window(); }

void GtkShell::quit_app()
{
    // From the next turn of the loop, so the command's answer leaves first.
    g_idle_add(
        [](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_REMOVE;
        },
        app_);
}

Status GtkShell::open_link(const std::string& url) { return velto::gui::open_link(links_, url); }

Status GtkShell::open_file(const std::filesystem::path& file, const std::string& fragment)
{
    return velto::gui::open_file(file, fragment);
}

Result<std::filesystem::path> GtkShell::resource_dir() { return program_resource_dir(); }

void GtkShell::pick_plugin_file(std::function<void(std::optional<std::string>)> done)
{
    // No parent: the picker is not modal to the window, and two may be open.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(kPickerTitle, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), new PickerRequest{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::update_tray(const Snapshot& snapshot, const UserSettings& settings)
{
    update_app_tray(snapshot, settings);
}

Result<std::filesystem::path> program_resource_dir()
{
    const auto self = platform::executable_path();
    if (!self) return Error("could not resolve the resource folder: the program's own path is unknown");
    return self->parent_path().parent_path() / "share" / "velto";
}

} // namespace velto::gui
