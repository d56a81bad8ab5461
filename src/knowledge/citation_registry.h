#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// Every address the platforms cited in a project's stored answers, one row per
// address, with its site's owner and category, its platforms and brand hits.
namespace kelvarine::knowledge {

// The citations of one address.
struct AddressGroup {
  std::string url;
  std::vector<std::string> providers;  // each once, in order of first citation
  int64_t count = 0;
  int64_t first_seen = 0;
  int64_t last_seen = 0;
  std::map<std::string, int64_t> hits;  // "own" or a competitor's configured name
};

// The texts of a JSON list of texts, trimmed, empty ones dropped; an empty
// list when the text is anything else.
std::vector<std::string> parse_name_list(std::string_view json_text);

// Whose site a cited address is on.
enum class SiteOwner { Own, Competitor, Third };

// "own", "competitor", "third".
std::string_view site_owner_text(SiteOwner owner);

// One registry row: an address with its domain, owner, competitor name,
// category and the group's figures.
struct CitationRow {
  std::map<std::string, int64_t> brand_hits;  // "own" or a competitor's configured name
  std::string category;
  std::optional<std::string> competitor_name;
  int64_t count = 0;
  std::string domain;  // "" when the address has none
  int64_t first_seen = 0;
  int64_t last_seen = 0;
  SiteOwner owner = SiteOwner::Third;
  std::vector<std::string> providers;
  std::string url;

  // {"brandHits", "category", "competitorName", "count", "domain",
  // "firstSeen", "lastSeen", "owner", "providers", "url"}.
  OrderedJson to_json() const;
};

struct CitationRegistry {
  std::vector<CitationRow> items;  // most cited first
  std::size_t total_urls = 0;

  // {"empty": true, "items": []} without any address; else {"empty": false,
  // "items", "totalUrls"}.
  OrderedJson to_json() const;
};

CitationRow classify_citation_domain(const AddressGroup& group, const std::optional<std::string>& own_domain,
                                     const std::map<std::string, std::string>& competitor_domains);

// The registry of the project's answers created at or after `since_ts` (all
// of them when it is none or not above 0): at most 500 rows, most cited first.
Result<CitationRegistry> get_citation_registry(database::DbPool& pool, const std::string& project_id,
                                               std::optional<int64_t> since_ts);

}  // namespace kelvarine::knowledge
