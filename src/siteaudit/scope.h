#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::siteaudit {

// The most pages a crawl fetches from its link candidates, and the count used
// when the owner set none.
inline constexpr int64_t kMaxPagesCap = 30;
inline constexpr int64_t kDefaultMaxPages = 6;

// What the owner of a verified site lets the audit crawl: path prefixes that
// start with "/" and have no trailing "/", and an optional page count.
struct CrawlScope {
  std::vector<std::string> allow_paths;
  std::vector<std::string> deny_paths;
  std::optional<uint32_t> max_pages;

  bool operator==(const CrawlScope&) const = default;
};

// The usable prefixes of a stored path list: strings only, trimmed, with one
// leading "/" and no trailing "/"; "/" and empty entries dropped. Anything but
// an array gives none.
std::vector<std::string> normalize_scope_paths(const Json& value);

// The scope record of a stored scope text; text that is not a JSON object
// gives the empty scope.
CrawlScope crawl_scope_from_json(std::string_view scope_json);

// The scope a domain's owner set, as stored.
struct StoredScope {
  Json allow_paths;  // the stored list as it is, [] when it is no list
  Json deny_paths;
  uint64_t max_pages = kDefaultMaxPages;  // 6 when the stored count is not a non-negative whole number
  bool verified = false;
};

// A domain's crawl scope for the page.
struct SiteScopeView {
  std::string domain;
  std::optional<StoredScope> stored;  // none before a verification file was made

  // {"domain", "verified": false} without a stored scope; else {"allowPaths",
  // "denyPaths", "domain", "maxPages", "maxPagesCap", "verified"}.
  OrderedJson to_json() const;
};

Result<SiteScopeView> get_site_scope(database::DbPool& pool, std::string_view url);

// Stores a verified domain's scope exactly as sent; `max_pages` must be 1 to 30.
Status set_site_scope(database::DbPool& pool, std::string_view url, const std::vector<std::string>& allow_paths,
                      const std::vector<std::string>& deny_paths, int64_t max_pages);

}  // namespace kelvarine::siteaudit
