#pragma once
#include <string>

#include "app/app_state.h"
#include "reports/model_text.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

// The common prefix of the cached model explanations in the settings store.
inline constexpr char kAnalysisCachePrefix[] = "ai_source_analysis:";

struct MetricCardRequest {
  std::string project_id;
  std::string metric_key;
  std::string metric_label;
  std::string data_json;  // the card's figures, exactly as the page sent them
  bool refresh = false;
};

// The rule one-liner of a card: value, change, per-platform values, samples and
// the hint that a parser key gives the model explanation.
std::string summarize_metric_card(const std::string& label, const Json& data);

// The model prompt: instructions, the knowledge block when `digest` has text,
// the card data as compact key-sorted JSON and the card title.
std::string build_metric_card_prompt(const std::string& label, const Json& data, const std::string& digest);

// Explains one dashboard card: the cached entry, as stored, while the raw card
// data are unchanged (unless `refresh`), else a fresh model text of more than
// 50 characters (cached), else the rule summary (never cached).
Result<AiAnalysisResult> analyze_metric_card(const AppState& state, const MetricCardRequest& request);

}  // namespace kelvarine::reports
