#pragma once
#include "shell/facilities.h"

namespace kelvarine::platform {

// Hands addresses to the user's default applications, and shows files in the
// file manager (org.freedesktop.FileManager1, or the folder itself when no file
// manager offers that).
class SystemOpener final : public shell::Opener {
 public:
  Status open_url(const std::string& url) override;
  Status reveal_item_in_dir(const std::string& path) override;
};

}  // namespace kelvarine::platform
