#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "database/pool.h"
#include "support/result.h"

namespace kelvarine::reports {

// The filters of the answer-detail view; absent or empty texts filter nothing.
struct DetailFilters {
  std::optional<std::string> provider;
  std::optional<std::string> sentiment;  // "neutral" also selects unjudged answers
  std::optional<std::string> mentioned;  // "yes" → mentioned, any other text → not mentioned
  std::optional<std::string> query;      // LIKE "%{query}%", its wildcards active
  std::optional<double> since_ts;        // only when above 0, fraction kept
};

// One CSV field in double quotes, quotes doubled; a text that a spreadsheet
// would run as a formula (starting with "=", "+", "-", "@", a tab or a carriage
// return) gets a leading single quote.
std::string csv_text(std::string_view value);

// Every judged answer of the project as "results-{UTC stamp}.csv" in the
// reports directory; returns the file's path.
Result<std::string> export_results_csv(database::DbPool& pool, const std::string& project_id, int64_t now);

// The answers that pass the filters, judged or not, as "detail-{local stamp}.csv".
Result<std::string> export_detail_csv(database::DbPool& pool, const std::string& project_id,
                                      const DetailFilters& filters, int64_t now);

}  // namespace kelvarine::reports
