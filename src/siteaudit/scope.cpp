#include "siteaudit/scope.h"

#include <algorithm>

#include "support/text.h"

namespace kelvarine::siteaudit {

std::vector<std::string> normalize_scope_paths(const Json& value) {
  std::vector<std::string> paths;
  if (!value.is_array()) return paths;
  for (const auto& element : value) {
    if (!element.is_string()) continue;
    std::string path = text::trim(element.get_ref<const std::string&>());
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    if (path == "/") continue;
    while (path.ends_with('/')) path.pop_back();
    if (path.empty()) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

CrawlScope crawl_scope_from_json(std::string_view scope_json) {
  CrawlScope scope;
  const auto parsed = parse_json(scope_json);
  if (!parsed || !parsed->is_object()) return scope;
  if (const auto it = parsed->find("allowPaths"); it != parsed->end()) scope.allow_paths = normalize_scope_paths(*it);
  if (const auto it = parsed->find("denyPaths"); it != parsed->end()) scope.deny_paths = normalize_scope_paths(*it);
  if (const auto it = parsed->find("maxPages"); it != parsed->end()) {
    // Only a non-negative whole number written as one counts; 5.0 does not.
    std::optional<uint64_t> pages;
    if (it->is_number_unsigned()) {
      pages = it->get<uint64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
      pages = static_cast<uint64_t>(it->get<int64_t>());
    }
    if (pages) scope.max_pages = static_cast<uint32_t>(std::clamp<uint64_t>(*pages, 1, kMaxPagesCap));
  }
  return scope;
}

}  // namespace kelvarine::siteaudit
