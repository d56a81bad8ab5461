#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// The host of a cited URL text as the cited-URL list shows it: the text
// between the first "://" and the next "/" (or the next "://", or the end),
// unchanged; "" without "://".
std::string cited_url_host(std::string_view url);

// One cited URL text and how often it is cited.
struct CitedUrl {
  std::string url;
  std::string host;  // as `cited_url_host` gives it
  uint64_t count = 0;
};

struct CitedUrlStats {
  std::vector<CitedUrl> items;  // highest count first, then by URL bytes
  uint64_t unique_urls = 0;
  uint64_t total_refs = 0;  // every counted citation (the answer's "totalRefs" and "citedTotal")

  // The cited-URL answer: {"citedTotal", "items", "totalRefs", "uniqueUrls"}.
  Json to_json() const;
};

// The most cited URL texts of all the project's stored answers
// (`CitedUrlStats`). Each citation is
// trimmed of Unicode white space and counted as it is; a list that is not an
// array of texts counts for nothing. `limit` is clamped to 1..100. Fails with
// the database's own message.
Result<CitedUrlStats> aggregate_cited_urls(database::DbPool& pool, std::string_view project_id, int64_t limit);

}  // namespace kelvarine::metrics
