#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metrics/calibration_history.h"
#include "metrics/rounds.h"
#include "probe/catalog.h"
#include "sources/citation_domains.h"
#include "support/json.h"

// The dashboard figures of one project as the reports, the diagnosis and the
// dashboard command take them. `to_json` gives the dashboard answer; nothing
// reads that answer back.
namespace kelvarine::metrics {

// One platform's rates in a round with its visibility score.
struct ScoredPlatform {
  ProviderRoundStats rates;
  double score = 0;
};

// The visibility score of a round: overall (weighted by answers) and per platform.
struct VisibilityScore {
  double overall = 0;
  int64_t samples = 0;
  std::vector<ScoredPlatform> by_provider;  // platform-id order

  Json to_json() const;
};

// A platform's rates on one UTC day; no date outside the years SQLite names.
struct DayRates {
  std::optional<std::string> date;
  ProviderRoundStats rates;
};

// A platform's rates for one question type.
struct TypeRates {
  std::string question_type;
  ProviderRoundStats rates;
};

struct SentimentCounts {
  std::string provider;
  int64_t positive = 0;
  int64_t neutral = 0;
  int64_t negative = 0;
};

struct SentimentDistribution {
  int64_t positive = 0;
  int64_t neutral = 0;
  int64_t negative = 0;
  std::vector<SentimentCounts> per_provider;

  Json to_json() const;
};

// How many questions of a platform's latest round got one verdict on the
// brand's mention over all their samples.
struct AnswerStability {
  std::string provider;
  int64_t questions = 0;
  int64_t agreed = 0;
  double pct = 0;
};

// The "aspects" objects of a round's judgements, counted rather than listed:
// a round holds thousands of them, and for the round before the latest the
// dashboard reads only how often each aspect got each verdict. The page counts
// the latest round's list by the same rule.
struct AspectTally {
  int64_t judgements = 0;  // judgements whose details hold an "aspects" object
  // aspect → verdict text → judgements; a verdict that is not text is not counted.
  std::map<std::string, std::map<std::string, int64_t>> verdicts;

  void add(const Json& aspects);
  // {"judgements": n, "verdicts": {aspect: {verdict: n}}}
  Json to_json() const;
};

struct MetricsSnapshot {
  VisibilityScore score;           // the latest round of every platform
  VisibilityScore previous_score;  // the round before it
  std::optional<int64_t> first_probe_at;
  std::vector<DayRates> by_day;            // by date, then platform
  std::vector<ProviderRoundStats> latest;  // the latest round, platform-id order
  std::vector<TypeRates> by_type;
  std::vector<TypeRates> previous_by_type;
  SentimentDistribution sentiment_dist;
  std::vector<AnswerStability> stability;
  std::vector<CalibrationRun> calibrations;  // newest first
  // The "aspects" objects of the latest answers' stored details, as stored.
  std::vector<Json> sentiment_aspects;
  // The same of the round before it, counted: the radar stands on them while
  // the latest round waits for its judgements.
  AspectTally previous_sentiment_aspects;
  std::vector<sources::DomainCount> domains;  // the most cited, highest count first
  // The platform catalog's entries, whose calibration cards the dashboard shows, in catalog order.
  std::vector<probe::PlatformEntry> calibration_cards;

  // The dashboard answer: keys in byte order.
  Json to_json() const;
};

}  // namespace kelvarine::metrics
