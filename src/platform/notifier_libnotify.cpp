/*
 * Hands a copy of both texts to the main thread, where the notification is built and shown; the
 * caller returns at once, and a failed show ends as a warning in the log.
 */
#include "platform/notifier_libnotify.h"

#include <libnotify/notify.h>

#include "platform/main_loop.h"
#include "support/log.h"

namespace kelvarine::platform {

LibnotifyNotifier::LibnotifyNotifier() { notify_init("Kelvarine"); }

void LibnotifyNotifier::show(const std::string& title, const std::string& body) {
  post_to_main([title, body] {
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), "kelvarine");
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      log::warn("kelvarine::platform::notifier", "[App] 桌面通知发送失败: {}", error ? error->message : "");
    }
    if (error) g_error_free(error);
    g_object_unref(n);
  });
}

}  // namespace kelvarine::platform
