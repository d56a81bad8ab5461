#include "support/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarine {

namespace fs = std::filesystem;

namespace {

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// One line of the file, which is a shell fragment (the desktop's tool writes
// it, and scripts source it): `XDG_DOWNLOAD_DIR = "…"` with blanks around the
// sign as GLib allows them, the value in double quotes with the escapes a
// shell takes there (`\"`, `\$`, `\\`, `` \` ``), either "$HOME" followed by
// a path below the home directory or an absolute path, and after the closing
// quote nothing but blanks and a comment; one trailing slash dropped. A line
// that is not such an assignment (among them one naming another variable or a
// command, whose value only a shell would know) is skipped.
std::optional<fs::path> download_assignment(std::string_view line, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  skip_blanks(line);
  if (!line.starts_with(kKey)) return std::nullopt;
  line.remove_prefix(kKey.size());
  skip_blanks(line);
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks(line);
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  bool below_home = false;
  if (line.starts_with("$HOME")) {
    line.remove_prefix(5);
    below_home = true;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  std::string value;
  bool closed = false;
  while (!line.empty() && !closed) {
    const char c = line.front();
    line.remove_prefix(1);
    if (c == '"') {
      closed = true;
    } else if (c == '$' || c == '`') {
      return std::nullopt;
    } else if (c == '\\' && !line.empty() &&
               (line.front() == '"' || line.front() == '$' || line.front() == '\\' || line.front() == '`')) {
      value += line.front();
      line.remove_prefix(1);
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;
  skip_blanks(line);
  if (!line.empty() && line.front() != '#') return std::nullopt;
  if (!value.empty() && value.back() == '/') value.pop_back();
  if (!below_home) return fs::path(value);
  // "$HOME/下载" and "$HOME下载" both name a folder inside the home directory.
  while (!value.empty() && value.front() == '/') value.erase(0, 1);
  return value.empty() ? home : home / value;
}

// The value of XDG_DOWNLOAD_DIR in the text of a user-dirs.dirs file, the
// last whole assignment winning; empty when the text has none.
fs::path download_dir_in(std::string_view user_dirs, const fs::path& home) {
  fs::path found;
  while (!user_dirs.empty()) {
    const auto end = user_dirs.find('\n');
    const std::string_view line = user_dirs.substr(0, end);
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
    if (auto dir = download_assignment(line, home)) found = std::move(*dir);
  }
  return found;
}

}  // namespace

fs::path user_config_dir(const fs::path& home) {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  return home / ".config";
}

fs::path user_download_dir(const fs::path& home) {
  std::ifstream in(user_config_dir(home) / "user-dirs.dirs", std::ios::binary);
  if (in) {
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (auto dir = download_dir_in(text, home); !dir.empty()) return dir;
  }
  return home / "Downloads";
}

}  // namespace kelvarine
