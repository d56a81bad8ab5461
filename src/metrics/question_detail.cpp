#include "metrics/question_detail.h"

namespace kelvarine::metrics {

namespace {

Json json_or_null(const std::string& text) {
  auto parsed = parse_json(text);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

}  // namespace

Result<Json> get_question_detail(database::DbPool& pool, std::string_view project_id, int64_t limit, int64_t offset) {
  return pool.with_connection([&](SQLite::Database& db) {
    // The answers are walked newest first through the index on their time
    // (the outer loop of the CROSS JOIN), so a page reads only the rows up to
    // its end instead of sorting the whole project for every page.
    SQLite::Statement query(
        db,
        "SELECT s.id, pr.provider, s.question_text, s.sample_index, s.content, a.sentiment, a.brand_mentioned, "
        "a.details_json, a.manual_override_json, a.mention_rank, s.created_at, s.citations FROM answer_snapshots s "
        "CROSS JOIN probe_runs pr ON pr.id = s.run_id LEFT JOIN analysis_results a ON a.snapshot_id = s.id WHERE "
        "pr.project_id = ? ORDER BY s.created_at DESC LIMIT ? OFFSET ?");
    database::bind_values(query, project_id, limit, offset);
    Json rows = Json::array();
    while (query.executeStep()) {
      const auto rank = query.getColumn(9);
      const auto correction = query.getColumn(8);
      rows.push_back(
          Json{{"snapshotId", query.getColumn(0).getString()},
               {"provider", query.getColumn(1).getString()},
               {"question", query.getColumn(2).getString()},
               {"sample", query.getColumn(3).getInt64()},
               {"content", query.getColumn(4).getString()},
               {"sentiment", query.getColumn(5).getString()},
               {"mentioned", query.getColumn(6).getInt64() == 1},
               {"details", json_or_null(query.getColumn(7).getString())},
               {"manualOverride", correction.isNull() ? Json(nullptr) : json_or_null(correction.getString())},
               {"rank", rank.isNull() ? Json(nullptr) : Json(rank.getInt64())},
               {"createdAt", query.getColumn(10).getInt64()},
               {"citations", json_or_null(query.getColumn(11).getString())}});
    }
    return rows;
  });
}

}  // namespace kelvarine::metrics
