/*
 * Turns the text of a drop into local paths: the list is cut into lines, each line is trimmed and
 * tried as a file: address, and a line that fails is dropped without ending the loop. The paths
 * hold raw decoded bytes; they pass through the UTF-8 clean-up only when the payload is built.
 */
#include "shell/drag_drop.h"

#include <optional>

#include "support/text.h"

namespace kelvarine::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  if (uri.size() < 5 || text::ascii_lower(uri.substr(0, 5)) != "file:") return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string host = text::ascii_lower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Only a literal '?' or '#' ends the path; "%23" is decoded below and stays in it as '#'.
    if (rest[i] == '?' || rest[i] == '#') break;
    if (rest[i] == '%') {
      // Two digits must follow: "/a%4" (i = 2, size 4) is refused, "/a%41" gives 4 * 16 + 1 = 65,
      // "/aA".
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      path.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  // "%00" decodes to a NUL, at which C file functions would cut the path short.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = path_of_file_uri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

Json DragDropPayload::to_json() const {
  Json list = Json::array();
  for (const auto& p : paths) list.push_back(text::sanitize_utf8(p));
  return Json{{"paths", list}};
}

}  // namespace kelvarine::shell
