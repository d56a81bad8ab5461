#pragma once
#include <cstdint>
#include <optional>
#include <string>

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

// {"questions": [{"id", "question"}]}: the first n enabled questions in pool
// order, n = 8 by default, else `count` clamped to 1..15.
Result<Json> get_calibration_questions(database::DbPool& pool, const std::string& project_id,
                                       std::optional<int64_t> count);

// Judges every pasted entry ({"questionId", "question", "answer"}), compares
// it with the probe verdict and stores the agreement as one calibration run.
// Result: {"agreeCount", "agreementPct", "details", "id", "provider",
// "questionCount"}. Nothing is stored when a step fails.
Result<Json> submit_calibration(const AppState& state, const std::string& project_id, const std::string& provider,
                                const Json& entries, const Clock& clock = {});

}  // namespace kelvarine::metrics
