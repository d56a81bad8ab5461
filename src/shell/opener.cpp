/*
 * Checks addresses and paths before they are opened, and records them for automation mode. The
 * recorder runs the check first, so a refused request returns its error and leaves no record; one
 * mutex guards both lists, and readers get copies.
 */
#include "shell/opener.h"

#include <filesystem>

#include "commands/framework.h"
#include "support/log.h"

namespace kelvarine::shell {

Status check_openable_url(const std::string& url) {
  if (!commands::opener_scheme_allowed(url)) return fail(fmt::format("不支持打开该地址：{}", url));
  return {};
}

Status check_revealable_path(const std::string& path) {
  // With an error code, a failed lookup does not throw but counts as a missing file, as do empty
  // and relative paths.
  std::error_code ec;
  if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec)) {
    return fail(fmt::format("文件不存在：{}", path));
  }
  return {};
}

Status RecordingOpener::open_url(const std::string& url) {
  if (auto ok = check_openable_url(url); !ok) return ok;
  log::info("kelvarine::platform::opener", "[App] 自动化模式：记录打开地址 {}", url);
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  return {};
}

Status RecordingOpener::reveal_item_in_dir(const std::string& path) {
  if (auto ok = check_revealable_path(path); !ok) return ok;
  std::lock_guard lock(mutex_);
  paths_.push_back(path);
  return {};
}

std::vector<std::string> RecordingOpener::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::string> RecordingOpener::revealed_paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

}  // namespace kelvarine::shell
