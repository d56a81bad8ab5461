/*
 * Shows notices through the installed notifier after asking the setting. Notifier and reader share
 * one record behind a mutex; a notice copies both under the lock and calls them after releasing
 * it, so neither runs with the mutex held.
 */
#include "shell/notify.h"

#include <mutex>

#include "support/log.h"

namespace kelvarine::shell {

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<Notifier> notifier;
  SettingReader read_setting;
};

Installed& installed() {
  // Never deleted, so a thread still notifying during exit finds a live mutex.
  static Installed* i = new Installed();
  return *i;
}

}  // namespace

void install_desktop_notifications(std::shared_ptr<Notifier> notifier, SettingReader read_setting) {
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  i.notifier = std::move(notifier);
  i.read_setting = std::move(read_setting);
}

bool notifications_enabled(const Result<std::optional<std::string>>& setting) {
  // The order matters: an error or an absent value stops the test before it is dereferenced.
  return !(setting && *setting && **setting == "false");
}

void notify_desktop(std::string_view title, std::string_view body) {
  std::shared_ptr<Notifier> notifier;
  SettingReader read;
  {
    auto& i = installed();
    std::lock_guard lock(i.mutex);
    notifier = i.notifier;
    read = i.read_setting;
  }
  if (!notifier) return;
  const Result<std::optional<std::string>> setting =
      read ? read("notifications_enabled") : Result<std::optional<std::string>>(std::nullopt);
  if (!notifications_enabled(setting)) return;
  notifier->show(std::string(title), std::string(body));
}

}  // namespace kelvarine::shell
