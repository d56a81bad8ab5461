/*
 * Adds up the cost of automation runs started since the UTC month began, by turning the clock's
 * time into the month's first second for the query's lower bound.
 */
#include "probe/automation_spend.h"

#include <ctime>

#include "database/pool.h"

namespace kelvarine::probe {

int64_t utc_month_start(int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 0;
  tm.tm_mday = 1;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  return static_cast<int64_t>(timegm(&tm));
}

Result<double> monthly_automation_spend(database::DbPool& pool, const Clock& clock) {
  const int64_t month_start = utc_month_start(clock.now());
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT SUM(cost) FROM automation_runs WHERE started_at >= ?");
    database::bind_values(q, month_start);
    // SUM over no matching rows still yields one row, holding NULL, which counts as 0.
    if (!q.executeStep() || q.getColumn(0).isNull()) return 0.0;
    return q.getColumn(0).getDouble();
  });
}

}  // namespace kelvarine::probe
