/*
 * Runs fixed SQL on a DbPool and copies what it finds into strings, numbers and row structs, so
 * nothing handed back refers to a connection. The reads build and step their statement inside the
 * with_connection callable, because the connection is lent only for that call. The writes go
 * through execute, so each statement commits on its own. Finding no matching row is a success with
 * an empty list or a count of 0.
 */
#include "database/repos.h"

#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::database {

Result<std::vector<std::string>> load_enabled_questions(DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT question FROM question_pool WHERE project_id = ? AND enabled = 1 ORDER BY created_at");
    bind_values(query, project_id);
    std::vector<std::string> questions;
    while (query.executeStep()) questions.push_back(query.getColumn(0).getString());
    return questions;
  });
}

Result<std::vector<SentimentCount>> sentiment_counts_by_provider(DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    // The subquery picks, per platform, the newest run time that has at least one answer. With an
    // answered run at 100 and a run at 200 that has no answers yet, it yields 100, so a run that
    // has just started does not blank the figures. A sentiment outside the three named values adds
    // to none of the sums. ?1 stands twice in the SQL but is one parameter, bound once.
    SQLite::Statement query(
        db,
        "SELECT pr.provider,\n"
        "SUM(CASE WHEN a.sentiment = 'positive' THEN 1 ELSE 0 END),\n"
        "SUM(CASE WHEN a.sentiment = 'neutral' THEN 1 ELSE 0 END),\n"
        "SUM(CASE WHEN a.sentiment = 'negative' THEN 1 ELSE 0 END)\n"
        "FROM analysis_results a\n"
        "JOIN answer_snapshots s ON s.id = a.snapshot_id\n"
        "JOIN probe_runs pr ON pr.id = s.run_id\n"
        "WHERE pr.project_id = ?1\n"
        "AND pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 WHERE pr2.provider = pr.provider AND "
        "pr2.project_id = ?1 AND EXISTS (SELECT 1 FROM answer_snapshots s2 WHERE s2.run_id = pr2.id))\n"
        "GROUP BY pr.provider");
    bind_values(query, project_id);
    std::vector<SentimentCount> rows;
    while (query.executeStep()) {
      rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
                      query.getColumn(3).getInt64()});
    }
    return rows;
  });
}

Result<std::vector<SiteAuditRow>> query_site_audits(DbPool& pool, std::string_view project_id, int64_t limit) {
  return pool.with_connection([&](SQLite::Database& db) {
    // The rows are filled by position, so the column order here must stay that of the fields of
    // SiteAuditRow.
    SQLite::Statement query(db,
                            "SELECT id, url, is_competitor, score, IFNULL(ai_json, ''), created_at FROM site_audits "
                            "WHERE project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?");
    bind_values(query, project_id, limit);
    std::vector<SiteAuditRow> rows;
    while (query.executeStep()) {
      rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                      query.getColumn(2).getInt64() != 0, query.getColumn(3).getDouble(),
                      query.getColumn(4).getString(), query.getColumn(5).getInt64()});
    }
    return rows;
  });
}

Result<int64_t> seed_default_automation(DbPool& pool, std::string_view cron) {
  auto projects = KV_TRY(pool.with_connection([](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT id FROM projects p WHERE NOT EXISTS (SELECT 1 FROM automation_tasks t WHERE "
                            "t.project_id = p.id AND t.kind = 'probe')");
    std::vector<std::string> ids;
    while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
    return ids;
  }));

  // The list is read before the inserts, without a transaction: a probe task
  // that the user saves in between must survive, so an existing task is never
  // touched and only rows really inserted are counted.
  int64_t created = 0;
  for (const auto& project_id : projects) {
    auto inserted = KV_TRY(
        pool.execute("INSERT INTO automation_tasks (id, project_id, kind, cron, enabled, config_json, created_at) "
                     "VALUES (?, ?, 'probe', ?, 1, '{}', ?) ON CONFLICT(project_id, kind) DO NOTHING",
                     new_uuid(), project_id, cron, now_unix()));
    // `inserted` is 1 for a new row and 0 when the conflict clause skipped it. If a later insert
    // fails, the earlier ones stay committed, and the next call picks up only the projects still
    // without a probe task.
    created += inserted;
  }
  return created;
}

Result<int64_t> close_abandoned_probe_runs(DbPool& pool, int64_t now) {
  // Matching on 'running' leaves finished runs and their times alone, so calling this again closes
  // 0.
  auto closed = pool.execute("UPDATE probe_runs SET status = 'failed', finished_at = ? WHERE status = 'running'", now);
  if (!closed) return fail(closed.error());
  return static_cast<int64_t>(*closed);
}

}  // namespace kelvarine::database
