// The tray as a StatusNotifier host sees it: a fake watcher on a private bus.
#include "platform/tray_indicator.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/desktop_session.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace kelvarine::platform {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;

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

// A StatusNotifierWatcher with a host, on its own connection and thread, so
// that the program's blocking calls to it are answered while its main thread waits.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& bus) : bus_(bus) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 30s, [this] { return ready_; });
  }
  ~FakeWatcher() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  GDBusConnection* connection() const { return connection_; }
  // The registered item as (bus name, object path), once there is one.
  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard lock(mutex_);
    return item_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer self) {
          auto* w = static_cast<FakeWatcher*>(self);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            std::lock_guard lock(w->mutex_);
            // An object path names an item on the caller's connection.
            w->item_ = service[0] == '/' ? std::make_pair(std::string(sender), std::string(service))
                                         : std::make_pair(std::string(service), std::string("/StatusNotifierItem"));
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
            gpointer self) -> GVariant* {
          auto* w = static_cast<FakeWatcher*>(self);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          std::lock_guard lock(w->mutex_);
          const gchar* none[] = {nullptr};
          return g_variant_new_strv(none, -1);
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
    g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) {
          auto* w = static_cast<FakeWatcher*>(self);
          std::lock_guard lock(w->mutex_);
          w->owned_ = true;
        },
        nullptr, this, nullptr);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string bus_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool owned_ = false;
  std::optional<std::pair<std::string, std::string>> item_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

// Keeps the GTK main loop turning until `done` or a generous time-out.
bool iterate_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A blocking call to the program's objects, made from another thread while
// the main loop keeps turning so that the program can answer.
GVariant* call(GDBusConnection* connection, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* params) {
  GVariant* reply = nullptr;
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    GError* error = nullptr;
    reply = g_dbus_connection_call_sync(connection, name.c_str(), path.c_str(), interface, method, params, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    finished = true;
  });
  iterate_until([&] { return finished.load(); });
  caller.join();
  return reply;
}

struct MenuItem {
  int32_t id;
  std::string label;
};

std::vector<MenuItem> menu_items(GVariant* layout_reply) {
  // (u (ia{sv}av)): the root's children are variants holding (ia{sv}av).
  std::vector<MenuItem> items;
  GVariant* layout = g_variant_get_child_value(layout_reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    int32_t id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    items.push_back({id, label ? label : ""});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return items;
}

class TrayIndicator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(testing::test_artifacts_dir());
    std::string error;
    bool no_display = false;
    desktop_ = DesktopSession::start(testing::test_artifacts_dir(), &error, &no_display);
    if (!desktop_ && no_display) GTEST_SKIP() << "Xvfb cannot start, so GTK cannot be tested: " << error;
    ASSERT_TRUE(desktop_) << error;
    setenv("DISPLAY", desktop_->display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop_->bus_address().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  std::unique_ptr<DesktopSession> desktop_;
  testing::TempDir runtime_;
};

TEST_F(TrayIndicator, WithoutAStatusNotifierHostTheTrayIsNotBuilt) {
  IndicatorTray tray;
  auto built = tray.build([](std::string_view) {});
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("StatusNotifier"), std::string::npos) << built.error();
}

TEST_F(TrayIndicator, RegistersItsMenuOfThreeItemsAndReportsTheChosenOne) {
  FakeWatcher watcher(desktop_->bus_address());
  ASSERT_TRUE(iterate_until([&] { return watcher.ready(); }));

  std::vector<std::string> chosen;
  IndicatorTray tray;
  auto built = tray.build([&](std::string_view id) { chosen.emplace_back(id); });
  ASSERT_TRUE(built) << built.error();
  ASSERT_TRUE(iterate_until([&] { return watcher.item().has_value(); })) << "the item never registered";
  const auto [name, path] = *watcher.item();

  // Title (the tooltip of StatusNotifier hosts) and icon.
  GVariant* title = call(watcher.connection(), name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"));
  ASSERT_TRUE(title);
  GVariant* title_value = nullptr;
  g_variant_get(title, "(v)", &title_value);
  EXPECT_STREQ(g_variant_get_string(title_value, nullptr), "Kelvarine");
  g_variant_unref(title_value);
  g_variant_unref(title);

  GVariant* icon = call(watcher.connection(), name, path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconName"));
  ASSERT_TRUE(icon);
  GVariant* icon_value = nullptr;
  g_variant_get(icon, "(v)", &icon_value);
  const std::string icon_name = g_variant_get_string(icon_value, nullptr);
  g_variant_unref(icon_value);
  g_variant_unref(icon);
  // Next to the test program there is no icons/icon.png: the embedded icon is used.
  EXPECT_TRUE(icon_name.ends_with(".png") && std::filesystem::exists(icon_name)) << icon_name;

  GVariant* menu = call(watcher.connection(), name, path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_TRUE(menu);
  GVariant* menu_value = nullptr;
  g_variant_get(menu, "(v)", &menu_value);
  const std::string menu_path = g_variant_get_string(menu_value, nullptr);
  g_variant_unref(menu_value);
  g_variant_unref(menu);

  std::vector<MenuItem> items;
  ASSERT_TRUE(iterate_until([&] {
    const gchar* no_properties[] = {nullptr};
    GVariant* layout = call(watcher.connection(), name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, no_properties));
    if (!layout) return false;
    items = menu_items(layout);
    g_variant_unref(layout);
    return items.size() == 3;
  }));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "打开Kelvarine");
  EXPECT_EQ(items[1].label, "立即探测（全部项目）");
  EXPECT_EQ(items[2].label, "退出");

  for (int index : {2, 0, 1}) {
    GVariant* r = call(watcher.connection(), name, menu_path, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", items[index].id, "clicked", g_variant_new_string(""), 0u));
    if (r) g_variant_unref(r);
  }
  ASSERT_TRUE(iterate_until([&] { return chosen.size() == 3; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray_quit", "tray_show", "tray_probe"}));
}

}  // namespace
}  // namespace kelvarine::platform
