#pragma once
#include <cstdint>
#include <map>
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

// One configured competitor over the latest answers.
struct CompetitorFigure {
  std::string name;
  std::optional<double> mention_rate;  // none without answers
  int64_t mentions = 0;
  int64_t hijacks = 0;  // answers without the brand that name it
};

// A question whose answers name a competitor while the brand is absent.
struct HijackedQuestion {
  std::string question_id;  // the question's id, or its text once the question was deleted
  std::string question;
  int64_t hijacks = 0;
  std::map<std::string, int64_t> platforms;  // hijacked answers by platform
};

// The brand against the configured competitors. Without a usable competitor
// list only `configured` (false) holds; without answers only `configured`
// and `samples` (0). A rate is none when its whole is zero.
struct CompetitorStats {
  bool configured = false;
  int64_t samples = 0;
  int64_t brand_mentions = 0;
  std::optional<double> brand_mention_rate;
  std::vector<CompetitorFigure> competitors;  // most mentioned first
  std::optional<double> sov;
  std::optional<double> win_rate;
  int64_t wins = 0;
  int64_t losses = 0;
  int64_t hijacks = 0;
  std::vector<HijackedQuestion> hijacked_questions;  // most hijacked first

  // The competitor statistics answer: keys in byte order.
  Json to_json() const;
};

// The brand against the configured competitors over the latest answers of
// every platform (`CompetitorStats`): mentions, wins, losses, share of voice,
// win rate and the questions "hijacked" by a competitor while the brand is
// absent. Not configured without a usable competitor list (blank names do not
// count: an empty name would be found in every answer). Both reads happen in
// one read transaction. Fails with the database's own message.
Result<CompetitorStats> compute_competitor_stats(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
