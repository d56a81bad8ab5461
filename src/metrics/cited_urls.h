#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// The host of a cited URL text as the cited-URL list shows it: the text
// between the first "://" and the next "/" (or the next "://", or the end),
// unchanged; "" without "://".
std::string cited_url_host(std::string_view url);

// The most cited URL texts of all the project's stored answers
// (`CitedUrlStats`): "items" (url, host, count; highest count first, then by
// URL bytes), "uniqueUrls", "totalRefs" and "citedTotal". Each citation is
// trimmed of Unicode white space and counted as it is; a list that is not an
// array of texts counts for nothing. `limit` is clamped to 1..100. Fails with
// the database's own message.
Result<Json> aggregate_cited_urls(database::DbPool& pool, std::string_view project_id, int64_t limit);

}  // namespace kelvarine::metrics
