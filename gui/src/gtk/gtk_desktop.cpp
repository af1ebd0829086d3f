#include "gtk/gtk_desktop.hpp"

#include <gtk/gtk.h>

#include "core/unicode.hpp"
#include "gtk/gtk_tray.hpp"
#include "gtk/gtk_window.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/system_open.hpp"
#include "platform/paths.hpp"

namespace velto::gui::gtk {
namespace {

struct PickerRequest {
    std::function<void(Result<std::optional<std::string>>)> done;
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

GtkDesktop::GtkDesktop(GtkApplication* app) : app_(app) {}

GtkDesktop::~GtkDesktop() = default;

void GtkDesktop::post_to_main(std::function<void()> work) { gtk::post_to_main(std::move(work)); }

void GtkDesktop::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    gtk::post_to_main_after(delay, std::move(work));
}

MainWindow& GtkDesktop::create_main_window(MainWindowSpec spec)
{
    window_ = std::make_unique<GtkMainWindow>(app_, std::move(spec));
    return *window_;
}

Result<std::unique_ptr<TrayIcon>> GtkDesktop::install_tray(TrayHandlers handlers)
{
    auto icon = install_tray_icon(std::move(handlers));
    if (!icon) return std::move(icon).error();
    return std::unique_ptr<TrayIcon>(std::move(*icon));
}

void GtkDesktop::quit()
{
    // From the next turn of the loop, so a command's answer leaves first.
    g_idle_add(
        [](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_REMOVE;
        },
        app_);
}

void GtkDesktop::open_uri(const std::string& uri, std::function<void(Status)> done) { done(launch_uri(uri)); }

void GtkDesktop::open_file(const std::filesystem::path& file, const std::string& fragment,
                           std::function<void(Status)> done)
{
    done(launch_file(file, fragment));
}

Result<std::filesystem::path> GtkDesktop::resource_dir() { return program_resource_dir(); }

std::filesystem::path GtkDesktop::downloads_dir() { return user_downloads_dir(); }

void GtkDesktop::pick_file(std::string title, std::function<void(Result<std::optional<std::string>>)> done)
{
    // No parent: the picker is not modal to the window, and two may be open.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), new PickerRequest{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Result<std::filesystem::path> program_resource_dir()
{
    const auto self = platform::executable_path();
    if (!self) return Error("could not resolve the resource folder: the program's own path is unknown");
    return self->parent_path().parent_path() / "share" / "velto";
}

} // namespace velto::gui::gtk
