#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "database/read_transaction.h"
#include "support/json.h"
#include "support/result.h"

// The vocabulary every figure of the dashboard, the competitor views and the
// source map shares. A judged answer is one analysis result with its snapshot
// and the snapshot's run. A round of a platform is the set of its runs in one
// project opened in the same second; each platform has rounds of its own.
namespace kelvarine::metrics {

// Aggregates of the judged answers of one group (a platform's round, and in
// some figures one day or one question type besides).
struct ProviderRoundStats {
  std::string provider;
  double mention_rate = 0;         // share of answers that mention the brand
  std::optional<double> avg_rank;  // mean rank; none when no answer has one
  double sentiment_score = 0;      // positive 1, negative -1, anything else 0
  double first_rate = 0;           // share ranked first
  double top3_rate = 0;            // share ranked 1 to 3
  double positive_rate = 0;        // share with sentiment "positive"
  int64_t n = 0;                   // judged answers in the group

  // {"avgRank", "firstRate", "mentionRate", "positiveRate", "provider", "samples", "sentiment", "top3Rate"}.
  Json to_json() const;

  bool operator==(const ProviderRoundStats&) const = default;
};

// x × 10 rounded to the nearest integer with halves away from zero, over 10.
double round1(double x);

// Whether a stored rank is a rank: only when it is 1 or more and the answer
// mentions the brand. A rank of 0 would push a score above 100, and a rank on
// an answer without the brand would let the first and top-3 rates exceed the
// mention rate. Every figure that averages or counts ranks goes through this,
// so the dashboard and the question matrix agree on one set of answers.
inline bool counts_as_rank(int64_t brand_mentioned, std::optional<int64_t> mention_rank) {
  return brand_mentioned != 0 && mention_rank && *mention_rank >= 1;
}

// Adds up judged answers into one ProviderRoundStats, ranks by
// `counts_as_rank`.
class RoundAggregate {
 public:
  void add(int64_t brand_mentioned, std::optional<int64_t> mention_rank, std::string_view sentiment);
  ProviderRoundStats stats(std::string provider) const;
  int64_t n() const { return n_; }

 private:
  int64_t n_ = 0;
  int64_t mentioned_ = 0;
  int64_t rank_sum_ = 0;
  int64_t ranked_ = 0;
  int64_t first_ = 0;
  int64_t top3_ = 0;
  int64_t positive_ = 0;
  int64_t negative_ = 0;
};

// One probe run of a project, as the rounds see it.
struct RunRef {
  std::string id;
  std::string provider;
  int64_t created_at = 0;
};

// Every run of the project that holds at least one answer (any platform,
// any status): a run whose every call failed is no round.
std::vector<RunRef> project_runs(SQLite::Database& db, std::string_view project_id);

// The latest and previous round times of one platform: the greatest
// creation second of its runs and the greatest one below it.
struct RoundTimes {
  int64_t latest = 0;
  std::optional<int64_t> previous;
};

// Round times of every platform that has runs, by platform id.
std::map<std::string, RoundTimes> round_times(const std::vector<RunRef>& runs);

// The runs of each platform's latest round (or previous round), in the order
// of `runs`.
std::vector<RunRef> latest_round_runs(const std::vector<RunRef>& runs);
std::vector<RunRef> previous_round_runs(const std::vector<RunRef>& runs);

// The aggregates of each platform's latest round, one row per platform whose
// latest round holds at least one judged answer, in platform-id order. A
// platform whose newest run is not judged yet has no row: the figures do not
// fall back to an older round. Fails with the database's own message.
Result<std::vector<ProviderRoundStats>> latest_round_provider_stats(database::DbPool& pool,
                                                                    std::string_view project_id);
std::vector<ProviderRoundStats> latest_round_provider_stats(SQLite::Database& db, std::string_view project_id);

// The figures read several statements inside one read transaction.
using database::with_read_transaction;

}  // namespace kelvarine::metrics
