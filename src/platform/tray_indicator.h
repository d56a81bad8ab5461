#pragma once
#include <functional>
#include <string_view>

#include "support/result.h"

namespace kelvarine::platform {

// The tray through AppIndicator (StatusNotifierItem). Its menu opens on any
// click of the icon, so the item "打开Kelvarine" stands in for the left click
// that brings the window back. Without a StatusNotifier host on the session
// bus nothing would show the icon, so the tray then counts as not built.
class IndicatorTray {
 public:
  IndicatorTray() = default;
  ~IndicatorTray();
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  // Builds the menu (the tray menu items, in order) and the icon: icons/icon.png
  // of the resource directory when it is an image, else the embedded icon.
  Status build(std::function<void(std::string_view id)> on_menu_event);

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace kelvarine::platform
