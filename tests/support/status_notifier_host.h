#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kelvarine::testing {

// A tray as a desktop shows it: a StatusNotifierWatcher with a host
// registered, on the given session bus, running on a thread of its own. It
// records the item that registers and talks to it as a panel would.
class StatusNotifierHost {
 public:
  explicit StatusNotifierHost(const std::string& bus_address);
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  // True once the watcher's bus name is owned.
  bool ready() const;
  // True once an item has registered.
  bool has_item() const;

  struct MenuEntry {
    int32_t id;
    std::string label;
  };

  // Blocking calls to the registered item; never from the thread that serves it.
  Result<std::string> item_property(const std::string& name);
  Result<std::vector<MenuEntry>> menu();
  Status click(int32_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarine::testing
