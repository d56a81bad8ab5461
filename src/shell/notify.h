#pragma once
#include <memory>
#include <string_view>

#include "shell/facilities.h"

namespace kelvarine::shell {

// Installs the notifier and the reader of the setting "notifications_enabled";
// called once at start-up. Before that, notices are dropped.
void install_desktop_notifications(std::shared_ptr<Notifier> notifier, SettingReader read_setting);

// Whether a notice is shown for this reading of "notifications_enabled": only the
// exact text "false" turns notices off; absent, unreadable or any other text leaves them on.
bool notifications_enabled(const Result<std::optional<std::string>>& setting);

// Shows a desktop notification unless the user turned them off; reads the
// setting at every notice. Any thread.
void notify_desktop(std::string_view title, std::string_view body);

}  // namespace kelvarine::shell
