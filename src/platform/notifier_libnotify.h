#pragma once
#include "shell/facilities.h"

namespace kelvarine::platform {

// Desktop notifications through libnotify, shown from the main thread.
class LibnotifyNotifier final : public shell::Notifier {
 public:
  LibnotifyNotifier();
  void show(const std::string& title, const std::string& body) override;
};

}  // namespace kelvarine::platform
