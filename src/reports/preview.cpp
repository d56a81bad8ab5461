/*
 * Checks a report path and has the host show that report by its name. The path is tested for
 * shape, then for an allowed name, then for existence, and the host comes last, so a bad path is
 * reported even without a desktop.
 */
#include "reports/preview.h"

#include <sys/stat.h>

#include "reports/report_scheme.h"
#include "support/text.h"

namespace kelvarine::reports {

std::string preview_address(const std::string& report_name) {
  return "report://localhost/" + encode_report_name(report_name);
}

Status open_report_preview(PreviewHost* host, const std::string& path) {
  // The last component; a trailing separator (or "/.") does not count.
  std::string_view p = path;
  // "reports/a.html/./" shrinks to "reports/a.html"; a lone "/" is kept and then fails as an empty
  // component.
  for (;;) {
    if (p.ends_with('/') && p.size() > 1) {
      p.remove_suffix(1);
    } else if (p.ends_with("/.")) {
      p.remove_suffix(2);
    } else {
      break;
    }
  }
  const auto slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == ".." || last == ".") return fail("路径异常");

  const std::string name = text::sanitize_utf8(last);
  if (!is_report_name(name)) return fail("仅支持预览 reports 目录下的探测报告");

  struct stat info {};
  if (::stat(std::string(p).c_str(), &info) != 0) return fail("报告文件不存在");

  std::string address = preview_address(name);
  std::string quoted;
  // A bare quote would end the script's string early.
  for (char c : address) quoted += c == '\'' ? std::string("%27") : std::string(1, c);
  if (!host) return fail("打开预览窗失败: 当前运行方式没有窗口");
  if (auto shown = host->show_preview(address, "window.location.replace('" + quoted + "')"); !shown) {
    return fail("打开预览窗失败: " + shown.error());
  }
  return {};
}

}  // namespace kelvarine::reports
