/*
 * Opens addresses in the default application and shows files in a file manager, after the shell's
 * own checks have passed on the input. Opening reports the launcher's error to the caller.
 * Revealing only starts a session bus call and returns success before the answer is known, so
 * later trouble leads to the fallback of opening the parent folder and, if that fails too, to a
 * log line.
 */
#include "platform/opener_gio.h"

#include <gio/gio.h>

#include <filesystem>

#include "shell/opener.h"
#include "support/log.h"

namespace kelvarine::platform {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::platform::opener";

Status launch_default_for_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::string message = error ? error->message : "无法打开";
    if (error) g_error_free(error);
    return fail(message);
  }
  return {};
}

// Last resort of revealing, for a missing session bus as well as a failed call; it returns nothing
// because the caller may already have its answer. For "/home/a/x.pdf" it opens "/home/a".
void open_folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return;
  if (auto opened = launch_default_for_uri(uri); !opened) {
    log::warn(kLogTarget, "[App] 无法打开文件夹 {}: {}", folder, opened.error());
  }
  g_free(uri);
}

}  // namespace

Status SystemOpener::open_url(const std::string& url) {
  if (auto ok = shell::check_openable_url(url); !ok) return ok;
  return launch_default_for_uri(url.c_str());
}

Status SystemOpener::reveal_item_in_dir(const std::string& path) {
  if (auto ok = shell::check_revealable_path(path); !ok) return ok;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return fail(fmt::format("文件不存在：{}", path));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    g_free(uri);
    open_folder_of(path);
    return {};
  }
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // The path was copied to the heap for this callback, which runs after the method has
        // returned; the unique_ptr frees it on both ways out.
        std::unique_ptr<std::string> item(static_cast<std::string*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        if (error) g_error_free(error);
        open_folder_of(*item);
      },
      new std::string(path));
  g_object_unref(bus);
  // The call's arguments hold their own copy of the address, so it can be freed while the reply is
  // still pending.
  g_free(uri);
  return {};
}

}  // namespace kelvarine::platform
