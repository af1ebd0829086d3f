#include "gtk/gtk_window.hpp"

#include <algorithm>
#include <string>
#include <vector>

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

namespace velto::gui::gtk {

struct GtkMainWindow::State {
    explicit State(MainWindowSpec s) : spec(std::move(s)) {}

    MainWindowSpec spec;
    std::string page;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WindowState state;        // the last normal (not maximized, not full-screen) geometry and the flags
    bool placed = false;      // whether state's position is one the window had
    bool returning = false;   // shown again, to be moved back once the window manager has it
    bool mapped_back = false; // while returning: mapped, and asked back where it was left
    int return_moves = 0;     // while returning: the moves asked for since it was mapped
    bool iconified = false;
};

namespace {

using State = GtkMainWindow::State;

const log::Logger kLog("velto_gui");

constexpr const char* kScriptDialogTitle = "Velto";

// A window manager that still has not put a returning window back where it
// was left after this many requests has the last word.
constexpr int kReturnMoves = 5;

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer)
{
    const std::filesystem::path target = download_target(user_downloads_dir(), suggested ? suggested : "");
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

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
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
    const auto& main = *static_cast<const State*>(data);
    if (opens_outside(main.spec.links, uri, webkit_navigation_action_is_user_gesture(action))) {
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

// Under X, Shift+Tab arrives as the key ISO_Left_Tab, which the web engine
// names "Unidentified" to the page: the page would never see a Tab with Shift
// held, and could not move its focus backwards. Given as what it is, Tab with
// Shift, before the engine reads it.
gboolean name_back_tab(GtkWidget*, GdkEventKey* event, gpointer)
{
    if (event->keyval == GDK_KEY_ISO_Left_Tab) {
        event->keyval = GDK_KEY_Tab;
        event->state |= GDK_SHIFT_MASK;
    }
    return FALSE;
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
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    const auto& main = *static_cast<const State*>(data);
    if (!main.spec.events.page_process_ended) return;
    const char* why = "it crashed or was ended";
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = "it used more memory than allowed";
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = "it was ended";
    main.spec.events.page_process_ended(why);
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

WebKitWebView* create_web_view(State& main)
{
    // Ephemeral: the page keeps nothing on disk between runs.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context, main.spec.server);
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
    attach_bridge(main.spec.bridge, content);

    // Ahead of the engine's own handlers, which run last.
    g_signal_connect(view, "key-press-event", G_CALLBACK(name_back_tab), nullptr);
    g_signal_connect(view, "key-release-event", G_CALLBACK(name_back_tab), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &main);
    g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &main);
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

// The monitors' work areas, the primary one first.
std::vector<ScreenArea> screen_areas(GtkWindow* window)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<ScreenArea> areas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        const ScreenArea screen{area.x, area.y, area.width, area.height};
        if (monitor == primary)
            areas.insert(areas.begin(), screen);
        else
            areas.push_back(screen);
    }
    return areas;
}

// Applies a saved state before the window is first shown.
void restore_state(State& main)
{
    const WindowShape& shape = main.spec.context.window;
    if (!main.spec.state_file) return;
    auto saved = load_window_state(*main.spec.state_file, shape.label);
    if (!saved) return;
    main.state = restored_state(*saved, shape.min_width, shape.min_height, screen_areas(main.window));
    gtk_window_set_default_size(main.window, static_cast<int>(std::min<std::int64_t>(main.state.width, 100000)),
                                static_cast<int>(std::min<std::int64_t>(main.state.height, 100000)));
    gtk_window_move(main.window, static_cast<int>(main.state.x), static_cast<int>(main.state.y));
    main.placed = true;
    gtk_window_set_decorated(main.window, main.state.decorated);
    if (main.state.maximized) gtk_window_maximize(main.window);
    if (main.state.fullscreen) gtk_window_fullscreen(main.window);
}

bool at_where_left(const State& main)
{
    int x = 0, y = 0;
    gtk_window_get_position(main.window, &x, &y);
    return x == main.state.x && y == main.state.y;
}

void move_back(State& main)
{
    ++main.return_moves;
    gtk_window_move(main.window, static_cast<int>(main.state.x), static_cast<int>(main.state.y));
}

// A returning window is asked back each time the window manager reports it
// elsewhere: on a loaded machine the window manager can place a mapped
// window after it has taken the request to move it. Whether it is still on
// its way back.
bool steer_back(State& main)
{
    if (!main.mapped_back) return true;
    if (at_where_left(main) || main.return_moves >= kReturnMoves) {
        main.returning = false;
        return false;
    }
    move_back(main);
    return true;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto& main = *static_cast<State*>(data);
    // A window on its way out, or on its way back, reports where the window
    // manager put its frame meanwhile, not where the user left it.
    if (!gtk_widget_get_visible(widget)) return FALSE;
    if (main.returning && steer_back(main)) return FALSE;
    if (!main.state.maximized && !main.state.fullscreen) {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(main.window, &x, &y);
        gtk_window_get_size(main.window, &width, &height);
        main.state.x = x;
        main.state.y = y;
        main.state.width = width;
        main.state.height = height;
        main.placed = true;
    }
    return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& main = *static_cast<State*>(data);
    if (!main.returning) return FALSE;
    main.mapped_back = true;
    if (at_where_left(main)) {
        main.returning = false;
        return FALSE;
    }
    move_back(main);
    return FALSE;
}

// Visible means shown and not minimized (the program hears of changes only).
void report_shown(const State& main)
{
    if (!main.window || !main.spec.events.shown_changed) return;
    main.spec.events.shown_changed(gtk_widget_get_visible(GTK_WIDGET(main.window)) && !main.iconified);
}

void on_show_or_hide(GtkWidget*, gpointer data) { report_shown(*static_cast<State*>(data)); }

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto& main = *static_cast<State*>(data);
    main.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    main.state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    main.iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    report_shown(main);
    return FALSE;
}

// Where a shown window is now, when the window manager has it there: a
// window hidden again before it was back still belongs where it was left.
void remember_position(State& main)
{
    if (!gtk_widget_get_mapped(GTK_WIDGET(main.window)) || main.returning || main.state.maximized ||
        main.state.fullscreen)
        return;
    int x = 0, y = 0;
    gtk_window_get_position(main.window, &x, &y);
    main.state.x = x;
    main.state.y = y;
    main.placed = true;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    const auto& main = *static_cast<const State*>(data);
    return main.spec.events.close_requested && main.spec.events.close_requested() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto& main = *static_cast<State*>(data);
    main.window = nullptr;
    main.view = nullptr;
}

// A window mapped again is placed anew by the window manager (often in the
// middle of the screen): it is asked back to where it was hidden, before it
// is mapped and again once it is, until the window manager has it there,
// since a window manager may count the first request from another corner of
// the frame.
void show_where_left(State& main)
{
    if (!gtk_widget_get_visible(GTK_WIDGET(main.window)) && main.placed && !main.state.maximized &&
        !main.state.fullscreen) {
        gtk_window_move(main.window, static_cast<int>(main.state.x), static_cast<int>(main.state.y));
        main.returning = true;
        main.mapped_back = false;
        main.return_moves = 0;
    }
    gtk_widget_show(GTK_WIDGET(main.window));
}

} // namespace

GtkMainWindow::GtkMainWindow(GtkApplication* app, MainWindowSpec spec)
    : state_(std::make_unique<State>(std::move(spec)))
{
    State& main = *state_;
    const WindowShape& shape = main.spec.context.window;
    main.page = gui::page_address(main.spec.context);

    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
    main.window = window;
    gtk_window_set_title(window, shape.title.c_str());
    gtk_window_set_default_size(window, shape.width, shape.height);
    gtk_window_set_resizable(window, shape.resizable);
    GdkGeometry limits{};
    limits.min_width = shape.min_width;
    limits.min_height = shape.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    set_window_icon(window);
    main.state.width = shape.width;
    main.state.height = shape.height;
    restore_state(main);

    WebKitWebView* view = create_web_view(main);
    main.view = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &main);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &main);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), &main);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &main);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &main);
    // After the default handlers, which set and clear the visible flag.
    g_signal_connect_after(window, "show", G_CALLBACK(on_show_or_hide), &main);
    g_signal_connect_after(window, "hide", G_CALLBACK(on_show_or_hide), &main);

    webkit_web_view_load_uri(view, main.page.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
}

GtkMainWindow::~GtkMainWindow()
{
    // The signals must not reach the state once it is gone.
    if (state_->view) g_signal_handlers_disconnect_by_data(state_->view, state_.get());
    if (state_->window) g_signal_handlers_disconnect_by_data(state_->window, state_.get());
}

void GtkMainWindow::show()
{
    State& main = *state_;
    if (!main.window) return;
    show_where_left(main);
    gtk_window_deiconify(main.window);
    gtk_window_present(main.window);
}

void GtkMainWindow::hide()
{
    State& main = *state_;
    if (!main.window || !gtk_widget_get_visible(GTK_WIDGET(main.window))) return;
    remember_position(main);
    gtk_widget_hide(GTK_WIDGET(main.window));
}

bool GtkMainWindow::visible() const { return state_->window && gtk_widget_get_visible(GTK_WIDGET(state_->window)); }

void GtkMainWindow::save_state()
{
    State& main = *state_;
    if (!main.window || !main.spec.state_file) return;
    if (gtk_widget_get_visible(GTK_WIDGET(main.window))) remember_position(main);
    WindowState state = main.state;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(main.window));
    state.decorated = gtk_window_get_decorated(main.window);
    if (Status s = save_window_state(*main.spec.state_file, main.spec.context.window.label, state); !s)
        kLog.debug("Window state not saved: {}", s.error().message());
}

void GtkMainWindow::reload_page()
{
    if (state_->view) webkit_web_view_load_uri(state_->view, state_->page.c_str());
}

std::string GtkMainWindow::page_address() const
{
    const char* uri = state_->view ? webkit_web_view_get_uri(state_->view) : nullptr;
    return uri ? uri : "";
}

void GtkMainWindow::deliver(std::string_view event, std::string payload_json)
{
    if (state_->view) deliver_page_event(state_->view, event, std::move(payload_json));
}

} // namespace velto::gui::gtk
