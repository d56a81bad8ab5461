#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "shell/facilities.h"

namespace kelvarine::shell {

// The checks every opener makes before handing anything to the system.
Status check_openable_url(const std::string& url);
Status check_revealable_path(const std::string& path);

// The opener of automation mode: it checks like the real one and records what it
// would have opened instead of starting other programs.
class RecordingOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status reveal_item_in_dir(const std::string& path) override;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> revealed_paths() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::string> paths_;
};

}  // namespace kelvarine::shell
