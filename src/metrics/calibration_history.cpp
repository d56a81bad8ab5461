/*
 * Reads a project's stored calibration runs from SQLite, newest first, and turns them into JSON.
 * The overload on a connection runs the query; the pool overload lends it a connection, and the
 * history shown to the user goes through that one.
 */
#include "metrics/calibration_history.h"

namespace kelvarine::metrics {

std::vector<CalibrationRun> list_calibration_runs(SQLite::Database& db, std::string_view project_id, int64_t limit) {
  // SQLite takes a negative LIMIT as no limit; zero gives an empty list.
  SQLite::Statement query(db,
                          "SELECT id, provider, question_count, agree_count, agreement_pct, created_at FROM "
                          "calibration_runs WHERE project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?");
  database::bind_values(query, project_id, limit);
  std::vector<CalibrationRun> runs;
  while (query.executeStep()) {
    // Filled by position: the SELECT list, these indexes and the member order of CalibrationRun
    // have to change together.
    runs.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getInt64(),
                    query.getColumn(3).getInt64(), query.getColumn(4).getDouble(), query.getColumn(5).getInt64()});
  }
  return runs;
}

Result<std::vector<CalibrationRun>> list_calibration_runs(database::DbPool& pool, std::string_view project_id,
                                                          int64_t limit) {
  return pool.with_connection([&](SQLite::Database& db) { return list_calibration_runs(db, project_id, limit); });
}

Json CalibrationRun::to_json() const {
  return Json{{"id", id},
              {"provider", provider},
              {"questionCount", question_count},
              {"agreeCount", agree_count},
              {"agreementPct", finite_or_null(agreement_pct)},
              {"createdAt", created_at}};
}

Result<std::vector<CalibrationRun>> list_calibration(database::DbPool& pool, std::string_view project_id) {
  return list_calibration_runs(pool, project_id, 10);
}

}  // namespace kelvarine::metrics
