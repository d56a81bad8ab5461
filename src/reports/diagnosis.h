#pragma once
#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "metrics/competitors.h"
#include "metrics/snapshot.h"
#include "support/error_texts.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

inline constexpr std::string_view kNoProbeDataMessage = error_texts::kDiagnosisNoProbeData;

// A diagnosis as made and stored.
struct Diagnosis {
  std::string text;
  std::string source;    // "rule", or "llm" for a model's text
  std::string provider;  // the platform that wrote a model's text; empty for the rule text
  int64_t generated_at = 0;
  int64_t samples = 0;  // answers of the latest round

  // The stored and answered form: {"generatedAt", "provider" (a model's text
  // only), "samples", "source", "text"}.
  Json to_json() const;
};

// A diagnosis read back from the store. The page gets the stored value back
// exactly as stored (another version may have written other members, or
// something other than an object), so it stays JSON.
struct StoredDiagnosis {
  Json value;  // null when none is stored or its text is not JSON

  Json to_json() const { return value; }
};

// The settings key of a project's stored diagnosis.
std::string diagnosis_key(const std::string& project_id);

// The rule verdict on the latest round: up to five lines (总体, 平台分化, 情绪,
// 竞品格局, 被截流问题) joined by line breaks, or the single "data missing"
// line. A pure function of the metrics and competitor statistics; never fails.
std::string build_diagnosis_summary(const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats);

// The model prompt: the fixed instruction lines, the knowledge block when
// `digest` has text, then the figures as compact key-sorted JSON.
std::string build_diagnosis_prompt(const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats,
                                   const std::string& digest);

// Makes, stores under `diagnosis:{projectId}` and returns a diagnosis from
// figures already computed: the rule text, replaced by the parser model's
// answer when one with at least 31 characters arrives. A failure leaves the
// stored diagnosis as it was.
Result<Diagnosis> diagnose(const AppState& state, const std::string& project_id,
                           const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats);

// The same from the project's current metrics and competitor statistics. The
// scheduled probe task calls it after every probe and analysis.
Result<Diagnosis> run_diagnosis(const AppState& state, const std::string& project_id);

// The stored diagnosis; its value is null when absent or not JSON.
Result<StoredDiagnosis> get_diagnosis(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::reports
