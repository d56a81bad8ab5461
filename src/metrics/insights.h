#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// The brand portrait: the parser platform reads the newest answers of the
// latest probe rounds and says how they judge the brand; the result is cached
// per project and compared with the previous computation.
namespace kelvarine::metrics {

// One answer shown to the model.
struct InsightSnapshot {
  std::string provider;
  std::string question;
  std::string answer;  // cut to 1500 characters
};

// At most 4 answers per platform and 12 in all, from rows ordered newest
// first (provider, question, answer).
std::vector<InsightSnapshot> pick_insight_snapshots(const std::vector<InsightSnapshot>& newest_first);

// The prompt for the brand portrait.
std::string insights_prompt(std::string_view brand_name, const std::vector<InsightSnapshot>& snapshots);

// A tag whose verdict moved between two portraits.
struct VerdictChange {
  std::string dimension;
  bool up = false;  // towards a better verdict
  std::string from;
  std::string to;
};

// How the portrait moved since the previous one.
struct InsightsTrend {
  std::vector<VerdictChange> changes;  // in the order of the current tags
  int64_t misconceptions_delta = 0;

  // {"changes", "hasPrevious" (true), "misconceptionsDelta"}.
  Json to_json() const;
};

// How the tags' verdicts moved between two portraits as the model wrote them
// (the current one and the stored previous one).
InsightsTrend compute_insights_trend(const Json& current, const Json& previous);

// A portrait as computed; also its stored form.
struct BrandInsights {
  int64_t generated_at = 0;
  Json insights;  // the model's portrait exactly as parsed
  std::string provider;
  int64_t samples = 0;                 // judged answers of the latest rounds
  std::optional<InsightsTrend> trend;  // none without a previous portrait

  // {"generatedAt", "insights", "provider", "samples", "trend" (null without
  // a previous portrait)}.
  Json to_json() const;
};

// What the portrait command answers: the portrait computed now, or the
// cached one exactly as stored but for its fresh "samples" (another version
// may have written other members or kinds, and none of them is checked).
struct BrandInsightsResult {
  std::variant<BrandInsights, Json> portrait;

  Json to_json() const;
};

// The cached portrait (with a fresh answer count) unless `force`; otherwise
// one model call, and the new portrait cached together with its baseline for
// the next trend.
Result<BrandInsightsResult> get_brand_insights(const AppState& state, const std::string& project_id, bool force,
                                               const Clock& clock = {});

}  // namespace kelvarine::metrics
