/*
 * Puts the application's icon and menu into the system tray, provided the session bus reports a
 * registered tray host. Building first asks for that host, then settles on an icon file, and only
 * then creates the menu and the indicator, so a failed check leaves nothing half built. Menu
 * clicks travel from the GTK item through an id string attached to it to the callback given at
 * build time.
 */
#include "platform/tray_indicator.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/main_loop.h"
#include "shell/icons.h"
#include "shell/tray.h"

namespace kelvarine::platform {

namespace fs = std::filesystem;

// State the menu handlers point at, kept at one heap address until the tray is destroyed.
struct IndicatorTray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_menu_event;
  // Owns the id texts; each menu item holds a bare pointer into one of them.
  std::vector<std::string> ids;
};

namespace {

// Both bus steps block the caller, the property query for at most 3000 ms. No auto-start means
// that asking does not launch a watcher: a missing one is an error, just like a watcher that has
// no host registered.
Status require_status_notifier_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "";
    if (error) g_error_free(error);
    return fail(fmt::format("无法连接会话总线：{}", message));
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string message = error ? error->message : "";
    if (error) g_error_free(error);
    return fail(fmt::format("没有可用的系统托盘（StatusNotifier）：{}", message));
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The property arrives wrapped in a variant, and its type is checked first because reading a
  // boolean from another type is invalid.
  const bool registered = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  if (!registered) return fail("没有可用的系统托盘（StatusNotifier 宿主未注册）");
  return {};
}

bool decodes_as_image(const fs::path& file) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pixbuf) return false;
  g_object_unref(pixbuf);
  return true;
}

// icons/icon.png beside the program (build tree) or in share/kelvarine (installed).
std::optional<fs::path> resource_icon() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // For a program at /opt/k/bin/app this tries /opt/k/bin/icons/icon.png, then
  // /opt/k/share/kelvarine/icons/icon.png. A file that exists but does not decode is passed over
  // like a missing one.
  for (const fs::path& candidate :
       {exe.parent_path() / "icons/icon.png", exe.parent_path().parent_path() / "share/kelvarine/icons/icon.png"}) {
    if (fs::is_regular_file(candidate, ec) && decodes_as_image(candidate)) return candidate;
  }
  return std::nullopt;
}

// The embedded icon, written where the tray host can read it.
Result<fs::path> embedded_icon() {
  const auto& icons = shell::icon_files();
  // The second embedded image is preferred; with just one the first is used, and with none the
  // tray cannot be built.
  const shell::EmbeddedFile* image = icons.size() > 1 ? &icons[1] : icons.empty() ? nullptr : &icons[0];
  if (!image) return fail("asset not found: 托盘图标加载失败: no embedded icon");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // The decoding only proves that the data is an image. What gets written below is the embedded
  // bytes themselves, not the decoded pixels.
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image->data.data()),
                                          image->data.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  // A loader must be closed before its last reference goes, also after a failed write. This close
  // reports no error, so `error` keeps the first failure for the message.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!ok) {
    std::string message = error ? error->message : "";
    if (error) g_error_free(error);
    return fail(fmt::format("asset not found: 托盘图标加载失败: {}", message));
  }
  // The process id in the name keeps two running instances from overwriting each other's icon.
  const fs::path file = fs::path(g_get_user_runtime_dir()) / fmt::format("kelvarine-tray-{}.png", getpid());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(image->data.data(), static_cast<std::streamsize>(image->data.size()));
  if (!out) return fail(fmt::format("asset not found: 托盘图标加载失败: {}", file.string()));
  return file;
}

}  // namespace

IndicatorTray::~IndicatorTray() {
  if (!impl_) return;
  // The indicator is released before the state that the menu's handlers were given as their data.
  if (impl_->indicator) g_object_unref(impl_->indicator);
  delete impl_;
}

Status IndicatorTray::build(std::function<void(std::string_view id)> on_menu_event) {
  // Once built, a further call succeeds without change and ignores its new callback. After a
  // failed build impl_ is still null, so the call can be repeated.
  if (impl_) return {};
  if (auto host = require_status_notifier_host(); !host) return host;

  fs::path icon;
  if (auto resource = resource_icon()) {
    icon = *resource;
  } else {
    auto embedded = embedded_icon();
    if (!embedded) return fail(embedded.error());
    icon = *embedded;
  }

  impl_ = new Impl();
  impl_->on_menu_event = std::move(on_menu_event);
  impl_->menu = gtk_menu_new();
  // Reserving the full size is required: growth would move the strings, and the short ones keep
  // their text inside the string object, leaving the pointers stored on earlier items dangling.
  impl_->ids.reserve(shell::kTrayMenu.size());
  for (const auto& item : shell::kTrayMenu) {
    impl_->ids.emplace_back(item.id);
    const std::string label(item.label);
    GtkWidget* menu_item = gtk_menu_item_new_with_label(label.c_str());
    // GTK stores just the pointer, without a copy or a free function, so the text has to outlive
    // the item.
    g_object_set_data(G_OBJECT(menu_item), "kelvarine-tray-id", impl_->ids.back().data());
    g_signal_connect(menu_item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       guarded([&] {
                         auto* impl = static_cast<Impl*>(data);
                         const char* id =
                             static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "kelvarine-tray-id"));
                         if (id) impl->on_menu_event(id);
                       });
                     }),
                     impl_);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), menu_item);
  }
  gtk_widget_show_all(impl_->menu);

  impl_->indicator =
      app_indicator_new("com.kelvarine.desktop", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // StatusNotifier hosts show the title where other trays show a tooltip.
  const std::string title(shell::kTrayTooltip);
  app_indicator_set_title(impl_->indicator, title.c_str());
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace kelvarine::platform
