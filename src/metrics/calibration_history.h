#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// One stored check of the judgements against a platform's consumer app.
struct CalibrationRun {
  std::string id;
  std::string provider;
  int64_t question_count = 0;
  int64_t agree_count = 0;
  double agreement_pct = 0;
  int64_t created_at = 0;

  // {"agreeCount", "agreementPct" (null when not finite), "createdAt", "id", "provider", "questionCount"}.
  Json to_json() const;
};

// The project's newest calibration runs, newest first (the later insert first
// within one second), at most `limit`. Fails with the database's message.
Result<std::vector<CalibrationRun>> list_calibration_runs(database::DbPool& pool, std::string_view project_id,
                                                          int64_t limit);
std::vector<CalibrationRun> list_calibration_runs(SQLite::Database& db, std::string_view project_id, int64_t limit);

// The calibration history shown to the user: the ten newest runs.
Result<std::vector<CalibrationRun>> list_calibration(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
