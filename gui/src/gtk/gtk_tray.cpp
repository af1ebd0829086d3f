#include "gtk/gtk_tray.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "core/log.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/tray_icon_folder.hpp"
#include "shared/main_thread_call.hpp"

namespace velto::gui::gtk {
namespace {

const log::Logger kLog("velto_gui::tray");

// The indicator's name on the session bus; "main" is the program's own name
// for the icon, too plain for a tray host that lists items of every program.
constexpr const char* kIndicatorId = "velto";
// The widest label, so hosts keep room for it.
constexpr const char* kLabelGuide = "CPU 100 GPU 100";
constexpr const char* kItemIdKey = "velto-tray-item";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kWatcherTimeoutMs = 2000;
// How long a watcher that is there may take to list the icon before it is
// offered again, and how many offers in a row it gets.
constexpr guint kRegistrationWaitMs = 5000;
constexpr int kMaxOffers = 5;

} // namespace

// Touched only on the GTK main thread, apart from the immutable members.
struct GtkTrayIcon::Impl {
    TrayHandlers handlers;
    std::thread::id gtk_thread = std::this_thread::get_id();
    std::optional<TrayIconFolder> folder;
    std::filesystem::path folder_path;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GDBusConnection* bus = nullptr;
    guint bus_filter = 0;
    guint watcher_watch = 0;
    guint offer_timer = 0;
    int offers = 0;
    std::string icon_name;
    std::string tooltip{kTrayInstallTooltip};
    std::string label;
    bool removed = false;
    // Whether a tray host has the item, and whether the item asks to be
    // shown; written on the main thread.
    std::atomic<bool> connected = false;
    std::atomic<bool> visible = true;

    Status show_picture(const TrayPicture& picture)
    {
        Result<std::string> name = folder->add(picture);
        if (!name) return std::move(name).error();
        icon_name = std::move(*name);
        app_indicator_set_icon_full(indicator, icon_name.c_str(), tooltip.c_str());
        return {};
    }

    void show_tooltip(std::string text)
    {
        tooltip = std::move(text);
        app_indicator_set_title(indicator, tooltip.c_str());
        app_indicator_set_icon_full(indicator, icon_name.c_str(), tooltip.c_str());
    }
};

namespace {

using Impl = GtkTrayIcon::Impl;

// Carries `work` out on the GTK main thread and waits for its result;
// directly when already there. Work the ended loop drops fails as a removed
// icon.
Status on_main_thread(const std::shared_ptr<Impl>& impl, std::function<Status(Impl&)> work)
{
    return call_on_main(
        {impl->gtk_thread, post_to_main},
        [impl, work = std::move(work)]() -> Status {
            return impl->removed ? Status(Error("tray icon removed")) : work(*impl);
        },
        Error("tray icon removed"));
}

void on_menu_item_activated(GtkMenuItem* item, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    const auto* id = static_cast<const std::string_view*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id != nullptr && impl->handlers.menu_item) impl->handlers.menu_item(*id);
}

GtkWidget* build_menu(Impl& impl)
{
    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuEntry& entry : kTrayMenu) {
        GtkWidget* item = nullptr;
        if (entry.id.empty()) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
            g_object_set_data(G_OBJECT(item), kItemIdKey, const_cast<std::string_view*>(&entry.id));
            g_signal_connect(item, "activate", G_CALLBACK(on_menu_item_activated), &impl);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

// A host asks for the secondary activation (a middle click) with a call on
// the item; the indicator only relays it to a visible item of its menu, and
// every item here is taken. So the call is noticed on its way in and the
// icon's handler runs on the main thread; the indicator still answers it.
GDBusMessage* notice_secondary_activation(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (interface == nullptr || member == nullptr || std::string_view(interface) != kItemInterface) return message;
    if (std::string_view(member) != "SecondaryActivate" && std::string_view(member) != "XAyatanaSecondaryActivate")
        return message;
    std::weak_ptr<Impl> weak = *static_cast<std::weak_ptr<Impl>*>(data);
    post_to_main([weak] {
        const std::shared_ptr<Impl> impl = weak.lock();
        if (impl && !impl->removed && impl->handlers.icon_activated) impl->handlers.icon_activated();
    });
    return message;
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data)
{
    auto* impl = static_cast<Impl*>(data);
    impl->connected = connected != FALSE;
    if (impl->connected) impl->offers = 1;
    if (impl->handlers.shown_changed) impl->handlers.shown_changed(impl->connected && impl->visible);
}

// Takes an indicator that no watcher listed off the bus, for another to take
// its place. The library can miss the watcher for good: told of it before it
// has the bus, it never registers, and it keeps a reference to itself. So the
// indicator is disposed outright (its item and menu leave the bus) and our
// reference is kept: a dispose that ran a second time, on the last release,
// would release its menu server twice.
void withdraw_unlisted_indicator(Impl& impl)
{
    g_signal_handlers_disconnect_by_data(impl.indicator, &impl);
    g_object_run_dispose(G_OBJECT(impl.indicator));
    impl.indicator = nullptr;
    gtk_widget_destroy(impl.menu);
    g_clear_object(&impl.menu);
}

// Puts the icon on the bus as a new indicator, with what it shows now, in
// place of the one before.
bool offer_indicator(Impl& impl)
{
    AppIndicator* indicator = app_indicator_new_with_path(
        kIndicatorId, impl.icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, impl.folder_path.c_str());
    if (indicator == nullptr) return false;
    if (impl.indicator != nullptr) withdraw_unlisted_indicator(impl);
    impl.indicator = indicator;
    impl.menu = static_cast<GtkWidget*>(g_object_ref_sink(build_menu(impl)));
    app_indicator_set_menu(indicator, GTK_MENU(impl.menu));
    impl.show_tooltip(impl.tooltip);
    if (!impl.label.empty()) app_indicator_set_label(indicator, impl.label.c_str(), kLabelGuide);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), &impl);
    app_indicator_set_status(indicator, impl.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return true;
}

void arm_offer_timer(Impl& impl);

gboolean offer_again_if_unlisted(gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    impl.offer_timer = 0;
    if (impl.removed || impl.connected) return G_SOURCE_REMOVE;
    if (impl.offers >= kMaxOffers) {
        kLog.warn("the tray watcher has not listed the icon after {} offers", impl.offers);
        return G_SOURCE_REMOVE;
    }
    kLog.info("the tray watcher has not listed the icon; offering it again");
    if (!offer_indicator(impl)) {
        kLog.warn("the tray indicator could not be made again");
        return G_SOURCE_REMOVE;
    }
    ++impl.offers;
    arm_offer_timer(impl);
    return G_SOURCE_REMOVE;
}

void arm_offer_timer(Impl& impl)
{
    if (impl.offer_timer != 0) g_source_remove(impl.offer_timer);
    impl.offer_timer = g_timeout_add(kRegistrationWaitMs, offer_again_if_unlisted, &impl);
}

void disarm_offer_timer(Impl& impl)
{
    if (impl.offer_timer != 0) g_source_remove(impl.offer_timer);
    impl.offer_timer = 0;
}

// A watcher that is there lists the icon soon; one that does not within the
// wait is offered a new indicator.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    arm_offer_timer(*static_cast<Impl*>(data));
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data)
{
    disarm_offer_timer(*static_cast<Impl*>(data));
}

} // namespace

GtkTrayIcon::GtkTrayIcon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkTrayIcon::~GtkTrayIcon() { remove(); }

void GtkTrayIcon::remove()
{
    if (impl_->removed) return;
    impl_->removed = true;
    if (impl_->watcher_watch != 0) g_bus_unwatch_name(impl_->watcher_watch);
    disarm_offer_timer(*impl_);
    if (impl_->bus != nullptr) {
        if (impl_->bus_filter != 0) g_dbus_connection_remove_filter(impl_->bus, impl_->bus_filter);
        g_clear_object(&impl_->bus);
    }
    impl_->connected = false;
    if (impl_->indicator != nullptr) g_signal_handlers_disconnect_by_data(impl_->indicator, impl_.get());
    g_clear_object(&impl_->indicator);
    if (impl_->menu != nullptr) {
        gtk_widget_destroy(impl_->menu);
        g_clear_object(&impl_->menu);
    }
    impl_->folder.reset();
}

const std::filesystem::path& GtkTrayIcon::icon_folder() const { return impl_->folder_path; }

bool GtkTrayIcon::shown() const { return impl_->connected && impl_->visible; }

void GtkTrayIcon::set_visible(bool visible)
{
    if (impl_->removed || impl_->visible == visible) return;
    impl_->visible = visible;
    // A passive item stays on the bus; hosts take it out of the tray.
    app_indicator_set_status(impl_->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

bool GtkTrayIcon::host_present() const
{
    if (impl_->bus == nullptr) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        impl_->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        kLog.debug("no tray host: {}", error ? error->message : "no answer");
        g_clear_error(&error);
        return false;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool present = g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return present;
}

std::string GtkTrayIcon::icon_name() const
{
    std::string name;
    (void)on_main_thread(impl_, [&](Impl& impl) {
        name = impl.icon_name;
        return Status();
    });
    return name;
}

Status GtkTrayIcon::set_picture(const TrayPicture& picture)
{
    return on_main_thread(impl_, [&](Impl& impl) { return impl.show_picture(picture); });
}

Status GtkTrayIcon::set_tooltip(const std::string& text)
{
    return on_main_thread(impl_, [&](Impl& impl) {
        impl.show_tooltip(text);
        return Status();
    });
}

Status GtkTrayIcon::set_title(const std::string& text)
{
    return on_main_thread(impl_, [&](Impl& impl) {
        impl.label = text;
        app_indicator_set_label(impl.indicator, text.c_str(), kLabelGuide);
        return Status();
    });
}

Result<std::unique_ptr<GtkTrayIcon>> install_tray_icon(TrayHandlers handlers)
{
    if (gdk_display_get_default() == nullptr) return Error("no display to show a tray icon on");
    Result<TrayIconFolder> folder = TrayIconFolder::create();
    if (!folder) return std::move(folder).error();

    auto impl = std::make_shared<Impl>();
    impl->handlers = std::move(handlers);
    impl->folder_path = folder->path();
    impl->folder.emplace(std::move(*folder));
    Result<std::string> first = impl->folder->add(render_cpu_chart({}));
    if (!first) return std::move(first).error();
    impl->icon_name = std::move(*first);
    kLog.debug("tray icon folder: {}", impl->folder_path.string());

    // The bus before the indicator, held for the icon's life: the indicator
    // then shares this connection instead of making its own later on, which
    // can fail on a busy machine half-way through its setup. No bus, no host
    // that could show the icon: no icon.
    GError* bus_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (bus == nullptr) {
        Error error(std::string("no session bus: ") + (bus_error ? bus_error->message : "unknown error"));
        g_clear_error(&bus_error);
        return error;
    }

    // From here on the icon owns what is made, also on the way out.
    auto icon = std::make_unique<GtkTrayIcon>(impl);
    impl->bus = bus;
    impl->bus_filter =
        g_dbus_connection_add_filter(bus, notice_secondary_activation, new std::weak_ptr<Impl>(impl),
                                     [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });

    // No stand-in icon in an XEmbed tray when no watcher shows the item: the
    // indicator's fallback walks past the end of the icon theme's search path
    // (a crash under the address sanitizer), and an icon that no watcher shows
    // is one that cannot bring a hidden window back.
    static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE))->fallback = nullptr;

    if (!offer_indicator(*impl)) return Error("the tray indicator could not be created");
    impl->offers = 1;
    impl->watcher_watch = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                         on_watcher_appeared, on_watcher_vanished, impl.get(), nullptr);
    return icon;
}

} // namespace velto::gui::gtk
