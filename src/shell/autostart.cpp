#include "shell/autostart.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app_data_dir.h"
#include "support/text.h"
#include "support/user_dirs.h"

namespace kelvarine::shell {

namespace fs = std::filesystem;

namespace {

// Quotes one argument of an Exec key: inside double quotes, ", `, $ and \ are
// escaped with a backslash, and the backslashes of the result are escaped again
// because the key's value is itself a string with escapes; a literal % is %%.
std::string quote_exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

XdgAutostart::XdgAutostart(fs::path executable) : executable_(std::move(executable)) {}

Result<fs::path> XdgAutostart::entry_path() {
  const auto home = KV_TRY(home_dir());
  return user_config_dir(home) / "autostart" / "kelvarine.desktop";
}

std::string XdgAutostart::entry_text(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvarine\n"
         "Comment=Kelvarine - AI 品牌可见性监测软件（GEO 监测工具）\n"
         "Exec=" +
         quote_exec_argument(executable.string()) +
         "\n"
         "Icon=kelvarine\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = KV_TRY(entry_path());
  std::ifstream in(path);
  if (!in) return false;
  // An entry the desktop was told to skip does not start the program.
  for (std::string line; std::getline(in, line);) {
    const std::string l = text::trim(line);
    if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

Status XdgAutostart::enable() {
  auto path = KV_TRY(entry_path());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("无法创建自启动目录：{}", ec.message()));
  // Written beside the entry and renamed into place, so a crash never leaves half an entry.
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << entry_text(executable_);
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return fail(fmt::format("无法写入自启动项：{}", tmp.string()));
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fail(fmt::format("无法写入自启动项：{}", ec.message()));
  }
  return {};
}

Status XdgAutostart::disable() {
  auto path = KV_TRY(entry_path());
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(fmt::format("无法删除自启动项：{}", ec.message()));
  return {};
}

}  // namespace kelvarine::shell
