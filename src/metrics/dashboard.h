#pragma once
#include <string_view>

#include "database/pool.h"
#include "metrics/rounds.h"
#include "metrics/snapshot.h"
#include "support/result.h"

namespace kelvarine::metrics {

// The visibility score of one round's aggregates, 0 to 100 with one decimal:
// mention 50 %, rank 30 % (rank 1 full, 0.2 less per place, nothing from 6
// on), sentiment 20 %.
double visibility_score(const ProviderRoundStats& row);

// The dashboard of one project (`MetricsSnapshot`): scores of the latest and
// the previous round per platform and overall, the rates by day (all rounds),
// by platform and by question type, the sentiment distribution, answer
// stability, the newest calibrations, the aspects of the latest answers, the
// most cited domains and the six calibration cards. Every figure is read in
// one read transaction, so all of them come from one state of the database.
// Fails with the database's own message; the figures that may fall back to
// empty (previous round, calibrations) do so with a warning in the log.
Result<MetricsSnapshot> compute_metrics(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
