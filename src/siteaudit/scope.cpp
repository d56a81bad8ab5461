/*
 * Keeps a domain's crawl limits as JSON text in its site_verifications row. crawl_scope_from_json
 * turns that text into limits with normalized paths and a bounded page count, while get_site_scope
 * returns the stored lists and count without normalizing them. set_site_scope writes the members
 * both readers look up, and it needs a row with a verification time, so the domain has to be
 * verified first.
 */
#include "siteaudit/scope.h"

#include <algorithm>

#include <fmt/format.h>

#include "database/pool.h"
#include "database/site_verifications.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::siteaudit {

std::vector<std::string> normalize_scope_paths(const Json& value) {
  std::vector<std::string> paths;
  if (!value.is_array()) return paths;
  for (const auto& element : value) {
    if (!element.is_string()) continue;
    std::string path = text::trim(element.get_ref<const std::string&>());
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    // A blank entry has become "/" by now, so this drops it together with a literal "/".
    if (path == "/") continue;
    while (path.ends_with('/')) path.pop_back();
    // An entry made of slashes, such as "//", passes the test above and is stripped to nothing.
    // "blog/" ends up as "/blog".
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
    // Parsing gives 12 as unsigned and -3 as signed, so the second branch only matters for a
    // non-negative value held as signed. Anything else leaves the count unset.
    if (it->is_number_unsigned()) {
      pages = it->get<uint64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
      pages = static_cast<uint64_t>(it->get<int64_t>());
    }
    // The clamp works in 64 bits before the cast, so a huge count becomes 30 instead of wrapping,
    // and 0 becomes 1.
    if (pages) scope.max_pages = static_cast<uint32_t>(std::clamp<uint64_t>(*pages, 1, kMaxPagesCap));
  }
  return scope;
}

OrderedJson SiteScopeView::to_json() const {
  if (!stored) return OrderedJson{{"domain", domain}, {"verified", false}};
  return OrderedJson{{"allowPaths", to_ordered(stored->allow_paths)},
                     {"denyPaths", to_ordered(stored->deny_paths)},
                     {"domain", domain},
                     {"maxPages", stored->max_pages},
                     {"maxPagesCap", kMaxPagesCap},
                     {"verified", stored->verified}};
}

Result<SiteScopeView> get_site_scope(database::DbPool& pool, std::string_view url) {
  const auto domain = url::normalize_domain(url);
  if (!domain) return fail("无法从输入中解析域名");
  const auto row = KV_TRY(database::load_site_verification(pool, *domain));
  if (!row) return SiteScopeView{*domain, std::nullopt};
  const auto stored = parse_json(row->scope_json);
  // The pointer refers into `stored` and is good only while that local lives. Text that did not
  // parse to an object gives null for every key, which leaves the defaults in place.
  const auto member = [&](const char* key) -> const Json* {
    if (!stored || !stored->is_object()) return nullptr;
    const auto it = stored->find(key);
    return it == stored->end() ? nullptr : &*it;
  };
  const auto list = [&](const char* key) {
    const Json* value = member(key);
    return value && value->is_array() ? *value : Json::array();
  };
  StoredScope scope;
  scope.allow_paths = list("allowPaths");
  scope.deny_paths = list("denyPaths");
  if (const Json* pages = member("maxPages"); pages && pages->is_number_unsigned()) {
    // Not clamped: a stored 0 or 500 is shown as it is, where crawl_scope_from_json gives 1 or 30.
    scope.max_pages = pages->get<uint64_t>();
  } else if (pages && pages->is_number_integer() && pages->get<int64_t>() >= 0) {
    scope.max_pages = static_cast<uint64_t>(pages->get<int64_t>());
  }
  scope.verified = row->verified_at.has_value();
  return SiteScopeView{*domain, std::move(scope)};
}

Status set_site_scope(database::DbPool& pool, std::string_view url, const std::vector<std::string>& allow_paths,
                      const std::vector<std::string>& deny_paths, int64_t max_pages) {
  const auto domain = url::normalize_domain(url);
  if (!domain) return fail("无法从输入中解析域名");
  const auto row = KV_TRY(database::load_site_verification(pool, *domain));
  if (!row || !row->verified_at) return fail("站点未通过所有权验证，无法设置抓取范围");
  if (max_pages < 1 || max_pages > kMaxPagesCap) return fail(fmt::format("页数需在 1-{} 之间", kMaxPagesCap));
  OrderedJson scope = OrderedJson::object();
  scope["allowPaths"] = allow_paths;
  scope["denyPaths"] = deny_paths;
  scope["maxPages"] = max_pages;
  // Replaces the whole scope text, so members set earlier do not survive. An UPDATE changes
  // nothing without a row, which the check above rules out.
  KV_TRY(pool.execute("UPDATE site_verifications SET scope_json = ? WHERE domain = ?", dump_compact(scope), *domain));
  return {};
}

}  // namespace kelvarine::siteaudit
