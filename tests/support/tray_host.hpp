#pragma once
// A stand-in tray host for tests: owns the StatusNotifierWatcher name on a
// connection of its own to the session bus and notes every item that
// registers. Calls to it are served by the main context that was the
// thread-default one when it was made.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

inline constexpr const char* kTrayItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kTrayWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

// Where an item lives on the bus.
struct ItemAddress {
    std::string bus_name;
    std::string path;
};

struct TrayMenuEntry {
    std::int32_t id = 0;
    std::string label;
    std::string type;
};

// The stand-in tray host: owns the watcher's name on its own connection and
// notes every item that registers.
class TrayHost {
public:
    // `turn_down`: how many registrations it answers with an error first.
    explicit TrayHost(int turn_down = 0) : turn_down_(turn_down)
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address == nullptr) throw std::runtime_error(error->message);
        connection_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
        if (connection_ == nullptr) throw std::runtime_error(error->message);

        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kTrayWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&TrayHost::on_method, &TrayHost::on_property, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_bus_own_name_on_connection(
            connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { static_cast<TrayHost*>(data)->owns_name_ = true; },
            nullptr, this, nullptr);
    }

    ~TrayHost()
    {
        // Closing the connection gives the watcher's name up: the items see their host go.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Whether the bus has granted the watcher's name: before that an item
    // finds no host to register with.
    bool owns_name() const { return owns_name_; }

    int registrations_turned_down() const { return turned_down_; }

    std::optional<ItemAddress> item() const
    {
        std::lock_guard lock(mutex_);
        return item_;
    }

    // A synchronous call from a thread other than the main loop's.
    GVariant* call(const ItemAddress& to, const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* reply_type)
    {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, to.bus_name.c_str(), path.c_str(), interface, method, parameters,
                                        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply == nullptr) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return reply;
    }

    std::string property(const ItemAddress& item, const char* name)
    {
        GVariant* reply = call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kTrayItemInterface, name), "(v)");
        if (reply == nullptr) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : g_variant_print(value, FALSE);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The item's menu, top level, in order; empty when it cannot be read.
    std::vector<TrayMenuEntry> menu(const ItemAddress& item)
    {
        std::vector<TrayMenuEntry> entries;
        const std::string path = property(item, "Menu");
        const char* names[] = {"label", "type", nullptr};
        GVariant* reply = call({item.bus_name, path}, path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, names), "(u(ia{sv}av))");
        if (reply == nullptr) return entries;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            TrayMenuEntry entry;
            GVariant* properties = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
            const gchar* text = nullptr;
            if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
            if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
            entries.push_back(entry);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return entries;
    }

    // A click on a menu entry, as the host sends it.
    void click(const ItemAddress& item, std::int32_t entry_id)
    {
        const std::string path = property(item, "Menu");
        GVariant* reply = call({item.bus_name, path}, path, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), "()");
        if (reply != nullptr) g_variant_unref(reply);
    }

    // The icon's secondary activation (a middle click).
    void middle_click(const ItemAddress& item)
    {
        GVariant* reply =
            call(item, item.path, kTrayItemInterface, "SecondaryActivate", g_variant_new("(ii)", 4, 5), "()");
        if (reply != nullptr) g_variant_unref(reply);
    }

private:
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* host = static_cast<TrayHost*>(data);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            if (host->turn_down_ > 0) {
                --host->turn_down_;
                ++host->turned_down_;
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not now");
                return;
            }
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            ItemAddress address{sender, service};
            if (service[0] != '/') address = {service, "/StatusNotifierItem"};
            std::lock_guard lock(host->mutex_);
            host->item_ = address;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer)
    {
        if (std::string_view(name) == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (std::string_view(name) == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    GDBusConnection* connection_ = nullptr;
    std::atomic<bool> owns_name_ = false;
    std::atomic<int> turn_down_ = 0;
    std::atomic<int> turned_down_ = 0;
    mutable std::mutex mutex_;
    std::optional<ItemAddress> item_;
};

// A host for a test that runs no main loop of its own: the host lives on a
// thread that turns a main context of its own, from construction to
// destruction.
class TrayHostThread {
public:
    TrayHostThread()
    {
        std::promise<void> ready;
        auto made = ready.get_future();
        thread_ = std::thread([this, &ready] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            {
                TrayHost host;
                host_ = &host;
                context_ = context;
                ready.set_value();
                while (!stop_) g_main_context_iteration(context, TRUE);
                host_ = nullptr;
            }
            while (g_main_context_iteration(context, FALSE)) {}
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        made.wait();
        // An item started before the name is granted has to notice the host
        // come later; a test means the host that is there from the start.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!host_->owns_name() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!host_->owns_name()) ADD_FAILURE() << "the stand-in tray host never got the watcher's name";
    }
    ~TrayHostThread()
    {
        stop_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
    }
    TrayHostThread(const TrayHostThread&) = delete;
    TrayHostThread& operator=(const TrayHostThread&) = delete;

    // Synchronous calls only, from any thread but the host's.
    TrayHost& host() { return *host_; }

private:
    std::atomic<bool> stop_ = false;
    GMainContext* context_ = nullptr;
    TrayHost* host_ = nullptr;
    std::thread thread_;
};

} // namespace velto::test
