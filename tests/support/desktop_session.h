#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {

// A private X display (Xvfb, 1920x1080) with its own D-Bus session bus, for
// tests of the real window. Both are stopped when it is destroyed.
class DesktopSession {
 public:
  // Null when Xvfb or the bus cannot start; `error` says why and
  // `no_display` tells whether it was Xvfb that could not start.
  static std::unique_ptr<DesktopSession> start(const std::filesystem::path& log_dir, std::string* error,
                                               bool* no_display);

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

  // Programs started from now on join the session's accessibility bus (which
  // the bus starts on demand), as under a screen reader. Off by default: the
  // other tests need no accessibility objects.
  void enable_accessibility() { accessible_ = true; }
  bool accessible() const { return accessible_; }

 private:
  // The bus's own runtime directory, where the accessibility bus it starts
  // puts its socket. Declared first so that it outlives both programs.
  TempDir runtime_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> bus_;
  std::string display_;
  std::string bus_address_;
  bool accessible_ = false;
};

}  // namespace kelvarine::testing
