#include "gtk/gtk_window.hpp"

#include <algorithm>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shared/embedded_assets.hpp"
#include "core/log.hpp"
#include "gtk/scheme_handler.hpp"
#include "gtk/system_open.hpp"
#include "gtk/webkit_bridge.hpp"
#include "window/download_target.hpp"
#include "window/navigation.hpp"
#include "window/window_state.hpp"

namespace velto::gui {
namespace {

const log::Logger kLog("velto_gui");

constexpr const char* kScriptDialogTitle = "Velto";

struct WindowRecord {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string page;
    const LinkRule* links = nullptr;
    std::optional<std::filesystem::path> state_file;
    MainWindowEvents events;
    WindowState state;        // the last normal (not maximized, not full-screen) geometry and the flags
    bool placed = false;      // whether state's position is one the window had
    bool returning = false;   // shown again, to be moved back once the window manager has it
    bool mapped_back = false; // while returning: mapped, and asked back where it was left
    int return_moves = 0;     // while returning: the moves asked for since it was mapped
    bool iconified = false;
    bool reported_shown = true; // what shown_changed was last told
};

WindowRecord* g_main = nullptr;

// A window manager that still has not put a returning window back where it
// was left after this many requests has the last word.
constexpr int kReturnMoves = 5;

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer)
{
    const std::filesystem::path dir = user_downloads_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path target = download_target(dir, suggested ? suggested : "");
    if (char* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr)) {
        webkit_download_set_destination(download, uri);
        g_free(uri);
    }
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer)
{
    kLog.warn("Download failed: {}", error ? error->message : "unknown error");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        if (may_navigate(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            kLog.debug("Refused to navigate away to {}", uri);
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    // A link that asks for a new window: never a second window of ours; a
    // link the user clicked goes to the system's handler when the rule allows it.
    webkit_policy_decision_ignore(decision);
    if (g_main && g_main->links &&
        opens_outside(*g_main->links, uri, webkit_navigation_action_is_user_gesture(action))) {
        if (Status s = launch_uri(uri); !s) kLog.debug("Could not open {}: {}", uri, s.error().message());
    }
    return TRUE;
}

// The page's alert, confirm and prompt are the program's own dialogs, titled
// like the program rather than after the page's address. Answered when the
// user closes them; the page waits meanwhile.
void on_script_dialog_response(GtkDialog* box, gint response, gpointer data)
{
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        GtkWidget* entry = GTK_WIDGET(g_object_get_data(G_OBJECT(box), "velto-entry"));
        webkit_script_dialog_prompt_set_text(dialog, accepted ? gtk_entry_get_text(GTK_ENTRY(entry)) : nullptr);
        break;
    }
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer)
{
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* box = gtk_message_dialog_new(parent, flags, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), kScriptDialogTitle);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(box), "velto-entry", entry);
    }
    g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), webkit_script_dialog_ref(dialog));
    gtk_widget_show_all(box);
    return TRUE;
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// The page needs nothing the web engine grants on request.
gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    webkit_permission_request_deny(request);
    return TRUE;
}

// The page's process ended under it (a crash, a kill, the system's memory
// limit): the window would stay blank, so the program reloads it.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (!g_main || !g_main->events.page_process_ended) return;
    const char* why = "it crashed or was ended";
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = "it used more memory than allowed";
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = "it was ended";
    g_main->events.page_process_ended(why);
}

void add_test_script(WebKitUserContentManager* content, WebKitSettings* settings)
{
    const std::optional<std::string> text = page_test_script();
    if (!text) return;
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    WebKitUserScript* script = webkit_user_script_new(text->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

WebKitWebView* create_web_view(const MainWindowSpec& spec)
{
    // Ephemeral: the page keeps nothing on disk between runs.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context, spec.server);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Drawn in software: the page is a few canvases once a second, and a GL
    // compositor costs more than it saves there (and needs a GPU to be quick).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_test_script(content, settings);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context",
                                              context, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(context);
    g_object_unref(content);
    attach_bridge(spec.bridge, content);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    return view;
}

void set_window_icon(GtkWindow* window)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const EmbeddedFile& icon = assets::window_icon;
    if (gdk_pixbuf_loader_write(loader, icon.data, icon.size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

bool on_some_monitor(GtkWindow* window, std::int64_t x, std::int64_t y)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) return true;
    }
    return false;
}

// Applies a saved state before the window is first shown; a window saved
// hidden still comes up visible.
void restore_state(WindowRecord& main, const WindowShape& shape)
{
    if (!main.state_file) return;
    auto saved = load_window_state(*main.state_file, shape.label);
    if (!saved) return;
    main.state = *saved;
    main.state.visible = true;
    const int width = static_cast<int>(std::clamp<std::int64_t>(saved->width, shape.min_width, 100000));
    const int height = static_cast<int>(std::clamp<std::int64_t>(saved->height, shape.min_height, 100000));
    gtk_window_set_default_size(main.window, width, height);
    if (on_some_monitor(main.window, saved->x, saved->y)) {
        gtk_window_move(main.window, static_cast<int>(saved->x), static_cast<int>(saved->y));
        main.placed = true;
    }
    gtk_window_set_decorated(main.window, saved->decorated);
    if (saved->maximized) gtk_window_maximize(main.window);
    if (saved->fullscreen) gtk_window_fullscreen(main.window);
}

bool at_where_left(GtkWindow* window)
{
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return x == g_main->state.x && y == g_main->state.y;
}

void move_back(GtkWindow* window)
{
    ++g_main->return_moves;
    gtk_window_move(window, static_cast<int>(g_main->state.x), static_cast<int>(g_main->state.y));
}

// A returning window is asked back each time the window manager reports it
// elsewhere: on a loaded machine the window manager can place a mapped
// window after it has taken the request to move it. Whether it is still on
// its way back.
bool steer_back(GtkWindow* window)
{
    if (!g_main->mapped_back) return true;
    if (at_where_left(window) || g_main->return_moves >= kReturnMoves) {
        g_main->returning = false;
        return false;
    }
    move_back(window);
    return true;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer)
{
    if (!g_main || GTK_WINDOW(widget) != g_main->window) return FALSE;
    // A window on its way out, or on its way back, reports where the window
    // manager put its frame meanwhile, not where the user left it.
    if (!gtk_widget_get_visible(widget)) return FALSE;
    if (g_main->returning && steer_back(g_main->window)) return FALSE;
    if (!g_main->state.maximized && !g_main->state.fullscreen) {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(g_main->window, &x, &y);
        gtk_window_get_size(g_main->window, &width, &height);
        g_main->state.x = x;
        g_main->state.y = y;
        g_main->state.width = width;
        g_main->state.height = height;
        g_main->placed = true;
    }
    return FALSE;
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer)
{
    if (!g_main || GTK_WINDOW(widget) != g_main->window || !g_main->returning) return FALSE;
    g_main->mapped_back = true;
    if (at_where_left(g_main->window)) {
        g_main->returning = false;
        return FALSE;
    }
    move_back(g_main->window);
    return FALSE;
}

// Visible means shown and not minimized; told only when it changes.
void report_shown()
{
    if (!g_main || !g_main->window) return;
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(g_main->window)) && !g_main->iconified;
    if (shown == g_main->reported_shown) return;
    g_main->reported_shown = shown;
    if (g_main->events.shown_changed) g_main->events.shown_changed(shown);
}

void on_show_or_hide(GtkWidget*, gpointer) { report_shown(); }

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer)
{
    if (!g_main) return FALSE;
    g_main->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    g_main->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    g_main->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    report_shown();
    return FALSE;
}

void save_main_window_state()
{
    if (!g_main || !g_main->window || !g_main->state_file) return;
    WindowState state = g_main->state;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(g_main->window));
    state.decorated = gtk_window_get_decorated(g_main->window);
    if (Status s = save_window_state(*g_main->state_file, g_main->label, state); !s)
        kLog.debug("Window state not saved: {}", s.error().message());
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer)
{
    if (!g_main) return FALSE;
    save_main_window_state();
    return g_main->events.close_requested && g_main->events.close_requested() ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer)
{
    if (g_main && GTK_WINDOW(widget) == g_main->window) {
        g_main->window = nullptr;
        g_main->view = nullptr;
    }
}

} // namespace

GtkMainWindow::GtkMainWindow(GtkApplication* app, MainWindowSpec spec)
{
    const WindowShape& shape = spec.context.window;
    g_main = new WindowRecord{};
    g_main->label = shape.label;
    g_main->page = velto::gui::page_address(spec.context);
    g_main->links = &spec.links;
    g_main->state_file = spec.state_file;
    g_main->events = spec.events;

    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
    g_main->window = window;
    gtk_window_set_title(window, shape.title.c_str());
    gtk_window_set_default_size(window, shape.width, shape.height);
    gtk_window_set_resizable(window, shape.resizable);
    GdkGeometry limits{};
    limits.min_width = shape.min_width;
    limits.min_height = shape.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    set_window_icon(window);
    g_main->state.width = shape.width;
    g_main->state.height = shape.height;
    restore_state(*g_main, shape);

    WebKitWebView* view = create_web_view(spec);
    g_main->view = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    // After the default handlers, which set and clear the visible flag.
    g_signal_connect_after(window, "show", G_CALLBACK(on_show_or_hide), nullptr);
    g_signal_connect_after(window, "hide", G_CALLBACK(on_show_or_hide), nullptr);

    webkit_web_view_load_uri(view, g_main->page.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
}

namespace {

// A window mapped again is placed anew by the window manager (often in the
// middle of the screen): it is asked back to where it was hidden, before it
// is mapped and again once it is, until the window manager has it there,
// since a window manager may count the first request from another corner of
// the frame.
void show_where_left(GtkWindow* window)
{
    if (!gtk_widget_get_visible(GTK_WIDGET(window)) && g_main->placed && !g_main->state.maximized &&
        !g_main->state.fullscreen) {
        gtk_window_move(window, static_cast<int>(g_main->state.x), static_cast<int>(g_main->state.y));
        g_main->returning = true;
        g_main->mapped_back = false;
        g_main->return_moves = 0;
    }
    gtk_widget_show(GTK_WIDGET(window));
}

GtkWindow* live_window() { return g_main ? g_main->window : nullptr; }

} // namespace

void GtkMainWindow::show()
{
    GtkWindow* window = live_window();
    if (!window) return;
    show_where_left(window);
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

void GtkMainWindow::toggle()
{
    GtkWindow* window = live_window();
    if (!window) return;
    if (gtk_widget_get_visible(GTK_WIDGET(window))) {
        hide();
        return;
    }
    show_where_left(window);
    gtk_window_present(window);
}

void GtkMainWindow::hide()
{
    GtkWindow* window = live_window();
    if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
    // Hidden again before it was back, it still belongs where it was left.
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) && !g_main->returning && !g_main->state.maximized &&
        !g_main->state.fullscreen) {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        g_main->state.x = x;
        g_main->state.y = y;
        g_main->placed = true;
    }
    save_main_window_state();
    gtk_widget_hide(GTK_WIDGET(window));
}

bool GtkMainWindow::visible() const
{
    GtkWindow* window = live_window();
    return window && gtk_widget_get_visible(GTK_WIDGET(window));
}

void GtkMainWindow::save_state() { save_main_window_state(); }

void GtkMainWindow::reload_page()
{
    if (g_main && g_main->view) webkit_web_view_load_uri(g_main->view, g_main->page.c_str());
}

std::string GtkMainWindow::page_address() const
{
    const char* uri = g_main && g_main->view ? webkit_web_view_get_uri(g_main->view) : nullptr;
    return uri ? uri : "";
}

void GtkMainWindow::deliver(std::string_view event, std::string payload_json)
{
    if (g_main && g_main->view) deliver_page_event(g_main->view, event, std::move(payload_json));
}

} // namespace velto::gui
