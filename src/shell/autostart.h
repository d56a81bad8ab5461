#pragma once
#include <filesystem>
#include <string>

#include "shell/facilities.h"

namespace kelvarine::shell {

// Start at login through an XDG autostart entry ("kelvarine.desktop" in the
// user's autostart directory), without extra launch arguments.
class XdgAutostart final : public Autostart {
 public:
  // `executable`: the program the entry starts.
  explicit XdgAutostart(std::filesystem::path executable);

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // $XDG_CONFIG_HOME/autostart (when absolute), else $HOME/.config/autostart.
  static Result<std::filesystem::path> entry_path();
  // The entry's text for `executable`.
  static std::string entry_text(const std::filesystem::path& executable);

 private:
  std::filesystem::path executable_;
};

}  // namespace kelvarine::shell
