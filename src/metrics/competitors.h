#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// One judged answer of a platform's latest round, as the competitor figures
// read it.
struct CompetitorAnswerRow {
  std::string provider;
  std::string question_key;   // the question's id, or its text once the question was deleted
  std::string question_text;  // as asked
  bool brand_mentioned = false;
  std::optional<int64_t> mention_rank;
  std::string details;  // details_json as stored
};

// Every judged answer of each platform's latest round, in no defined order.
Result<std::vector<CompetitorAnswerRow>> latest_round_competitor_rows(database::DbPool& pool,
                                                                      std::string_view project_id);

// Appends to `found` each configured name that `detected` stands for: equal
// to it ignoring ASCII letter case, or containing it byte for byte. A name
// already found (ignoring ASCII case) is not added again.
void match_configured_competitors(std::string_view detected, const std::vector<std::string>& configured,
                                  std::vector<std::string>& found);

// The brand against the configured competitors over the latest answers of
// every platform (`CompetitorStats`): mentions, wins, losses, share of voice,
// win rate and the questions "hijacked" by a competitor while the brand is
// absent. {"configured": false} without a usable competitor list (blank names
// do not count: an empty name would be found in every answer);
// {"configured": true, "samples": 0} without answers. Both reads happen in
// one read transaction. Fails with the database's own message.
Result<Json> compute_competitor_stats(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
