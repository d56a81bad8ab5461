#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

// Calibration against the platforms' consumer apps: the user asks some of the
// project's questions in a platform's own app, pastes the answers back, and
// each pasted answer's brand-mention verdict is compared with the probe's
// verdict on the same question in that platform's latest round.
namespace kelvarine::metrics {

struct CalibrationQuestion {
  std::string id;
  std::string question;

  Json to_json() const;
};

// The questions to ask in the consumer app.
struct CalibrationQuestions {
  std::vector<CalibrationQuestion> questions;

  // {"questions": [{"id", "question"}]}.
  Json to_json() const;
};

// One pasted entry against the probe's verdict; a verdict is none when
// there was none to take (an empty answer, a question not probed).
struct CalibrationEntry {
  std::string question;
  std::optional<bool> api_mentioned;
  std::optional<bool> manual_mentioned;
  std::string note;

  // As stored (details_json) and answered.
  Json to_json() const;
};

// A stored calibration run with its entries.
struct CalibrationResult {
  std::string id;
  std::string provider;
  int64_t question_count = 0;
  int64_t agree_count = 0;
  double agreement_pct = 0;  // one decimal
  std::vector<CalibrationEntry> details;

  // {"agreeCount", "agreementPct", "details", "id", "provider", "questionCount"}.
  Json to_json() const;
};

// The first n enabled questions in pool order, n = 8 by default, else
// `count` clamped to 1..15.
Result<CalibrationQuestions> get_calibration_questions(database::DbPool& pool, const std::string& project_id,
                                                       std::optional<int64_t> count);

// Judges every pasted entry ({"questionId", "question", "answer"}), compares
// it with the probe verdict and stores the agreement as one calibration run.
// Nothing is stored when a step fails.
Result<CalibrationResult> submit_calibration(const AppState& state, const std::string& project_id,
                                             const std::string& provider, const Json& entries, const Clock& clock = {});

}  // namespace kelvarine::metrics
