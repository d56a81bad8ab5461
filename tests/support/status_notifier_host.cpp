/*
 * Plays the desktop's side of the tray protocol on a given bus. A thread of its own runs a GLib
 * main loop that exports the watcher object, claims its bus name and records the item that
 * registers last. The test's thread then sends blocking D-Bus calls to that item over the same
 * connection to read properties, list the menu and click entries. A mutex guards the recorded item
 * and the flags, and the constructor returns only after the thread has set up its loop and tried
 * to connect.
 */
#include "support/status_notifier_host.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvarine::testing {

namespace {

// GDBus dispatches by this description and turns away methods that are not in it, so a method
// added to the handler below must be declared here too.
constexpr char kWatcherXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

}  // namespace

// State shared between the host's thread and the test's. `started`, `owned` and `item` are read
// and written under the mutex; `loop` and `connection` are set before `started`, which is what
// lets the other thread use them after its wait.
struct StatusNotifierHost::Impl {
  std::string bus;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool owned = false;
  std::optional<std::pair<std::string, std::string>> item;  // bus name, object path
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;

  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers callbacks to the context that was the thread's default at registration.
    // Without this push they would go to the global context, which this loop does not run.
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    // A private connection to the given address. The MESSAGE_BUS_CONNECTION flag makes GDBus say
    // Hello, which a bus demands before other traffic. The result is null when the bus cannot be
    // reached, and the loop is then not run.
    connection = g_dbus_connection_new_for_address_sync(
        bus.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
              GDBusMethodInvocation* invocation, gpointer self) {
            auto* impl = static_cast<Impl*>(self);
            if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
              const gchar* service = nullptr;
              // "&s" lends a pointer into `params`, so the strings stored in `item` are copies.
              g_variant_get(params, "(&s)", &service);
              // From sender ":1.7", "/tray" is stored as (":1.7", "/tray"), while "org.x.Item" is
              // stored as ("org.x.Item", "/StatusNotifierItem"). A later registration replaces an
              // earlier one.
              std::lock_guard lock(impl->mutex);
              // An object path names an item on the caller's own connection.
              impl->item = service[0] == '/' ? std::make_pair(std::string(sender), std::string(service))
                                             : std::make_pair(std::string(service), std::string("/StatusNotifierItem"));
            }
            // Every declared method gets this empty reply, so a host registration is accepted
            // without being recorded.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
              gpointer) -> GVariant* {
            if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
            if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
            // The one property left is the list of items, answered as an empty array; -1 makes
            // GLib count up to the null entry.
            const gchar* none[] = {nullptr};
            return g_variant_new_strv(none, -1);
          },
          nullptr,
          {}};
      // The object is exported before the name is requested, so an item that reacts to the name's
      // appearance finds the object in place.
      g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(info);
      g_bus_own_name_on_connection(
          connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, gpointer self) {
            // Called from the main loop once the bus grants the name, which can be after the
            // constructor has returned; tests therefore wait for ready().
            auto* impl = static_cast<Impl*>(self);
            std::lock_guard lock(impl->mutex);
            impl->owned = true;
          },
          nullptr, this, nullptr);
    }
    {
      std::lock_guard lock(mutex);
      // Set even when the connection failed, or the constructor would wait forever.
      started = true;
    }
    cv.notify_all();
    if (connection) g_main_loop_run(loop);
    if (connection) g_object_unref(connection);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Sends one call to the registered item and waits up to 20 seconds. An empty `path_of_item`
  // means the path the item registered with; menu calls pass the menu's own path. On success the
  // caller owns the reply and must unref it.
  Result<GVariant*> call(const std::string& path_of_item, const char* interface, const char* method, GVariant* params) {
    std::optional<std::pair<std::string, std::string>> target;
    {
      // Copied so that the lock is free during the blocking call; the host's thread needs it to
      // record a registration.
      std::lock_guard lock(mutex);
      target = item;
    }
    if (!target) return fail("no item has registered");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, target->first.c_str(), path_of_item.empty() ? target->second.c_str() : path_of_item.c_str(),
        interface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    if (!reply) {
      std::string message = error ? error->message : "call failed";
      if (error) g_error_free(error);
      return fail(message);
    }
    return reply;
  }
};

StatusNotifierHost::StatusNotifierHost(const std::string& bus_address) : impl_(std::make_unique<Impl>()) {
  impl_->bus = bus_address;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  // The predicate covers a thread that finished its set-up before this wait began.
  std::unique_lock lock(impl_->mutex);
  impl_->cv.wait(lock, [this] { return impl_->started; });
}

StatusNotifierHost::~StatusNotifierHost() {
  g_main_loop_quit(impl_->loop);
  // The thread works on the Impl through a raw pointer, so it must end before `impl_` is
  // destroyed.
  impl_->thread.join();
}

bool StatusNotifierHost::ready() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->owned;
}

bool StatusNotifierHost::has_item() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->item.has_value();
}

Result<std::string> StatusNotifierHost::item_property(const std::string& name) {
  auto reply = impl_->call("", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
  if (!reply) return fail(reply.error());
  GVariant* value = nullptr;
  // Get wraps the property in a variant. Strings and object paths, such as that of "Menu", come
  // back as text; other types give an empty string.
  g_variant_get(*reply, "(v)", &value);
  std::string text =
      g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
          ? g_variant_get_string(value, nullptr)
          : "";
  g_variant_unref(value);
  g_variant_unref(*reply);
  return text;
}

Result<std::vector<StatusNotifierHost::MenuEntry>> StatusNotifierHost::menu() {
  auto menu_path = item_property("Menu");
  if (!menu_path) return fail(menu_path.error());
  const gchar* no_properties[] = {nullptr};
  // Asks for the tree below the root, id 0, to unlimited depth (-1); an empty name list means all
  // properties.
  auto reply =
      impl_->call(*menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, no_properties));
  if (!reply) return fail(reply.error());
  // (u (ia{sv}av)): the root's children are variants holding (ia{sv}av).
  std::vector<MenuEntry> entries;
  GVariant* layout = g_variant_get_child_value(*reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  // Only the root's direct children are listed; submenus are not descended into.
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    int32_t id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    // The label points into `props`, so the entry copies it before the unref. An entry without
    // one, such as a separator, gets an empty label.
    g_variant_lookup(props, "label", "&s", &label);
    entries.push_back({id, label ? label : ""});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(*reply);
  return entries;
}

// Takes an id as menu() reports it and sends dbusmenu's "clicked" event with an empty data value
// and timestamp 0. Success means that the item answered the call.
Status StatusNotifierHost::click(int32_t id) {
  auto menu_path = item_property("Menu");
  if (!menu_path) return fail(menu_path.error());
  auto reply = impl_->call(*menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

}  // namespace kelvarine::testing
