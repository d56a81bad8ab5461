#include "metrics/question_detail.h"

#include "metrics/rounds.h"

namespace kelvarine::metrics {

namespace {

Json json_or_null(const std::string& text) {
  auto parsed = parse_json(text);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

}  // namespace

Result<std::vector<AnswerDetailRow>> get_question_detail(database::DbPool& pool, std::string_view project_id,
                                                         int64_t limit, int64_t offset) {
  return with_read_transaction(pool, [&](SQLite::Database& db) {
    // The page is chosen among the answers alone, walked newest first through
    // the index on their time (the outer loop of the CROSS JOIN): the answers
    // before the page cost one index step each, and a page never needs the
    // whole project sorted. LIMIT and OFFSET keep the database's rules.
    SQLite::Statement page(db,
                           "SELECT s.rowid FROM answer_snapshots s CROSS JOIN probe_runs pr ON pr.id = s.run_id "
                           "WHERE pr.project_id = ? ORDER BY s.created_at DESC LIMIT ? OFFSET ?");
    database::bind_values(page, project_id, limit, offset);
    std::vector<int64_t> rowids;
    while (page.executeStep()) rowids.push_back(page.getColumn(0).getInt64());

    // One entry per answer: an answer judged twice shows its newest judgement.
    SQLite::Statement row(db,
                          "SELECT s.id, pr.provider, s.question_text, s.sample_index, s.content, a.sentiment, "
                          "a.brand_mentioned, a.details_json, a.manual_override_json, a.mention_rank, s.created_at, "
                          "s.citations FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id LEFT JOIN "
                          "analysis_results a ON a.rowid = (SELECT MAX(a2.rowid) FROM analysis_results a2 WHERE "
                          "a2.snapshot_id = s.id) WHERE s.rowid = ?");
    std::vector<AnswerDetailRow> rows;
    for (const int64_t rowid : rowids) {
      row.reset();
      database::bind_values(row, rowid);
      if (!row.executeStep()) continue;
      const auto rank = row.getColumn(9);
      const auto correction = row.getColumn(8);
      rows.push_back({row.getColumn(0).getString(), row.getColumn(1).getString(), row.getColumn(2).getString(),
                      row.getColumn(3).getInt64(), row.getColumn(4).getString(), row.getColumn(5).getString(),
                      row.getColumn(6).getInt64() == 1, json_or_null(row.getColumn(7).getString()),
                      correction.isNull() ? Json(nullptr) : json_or_null(correction.getString()),
                      rank.isNull() ? std::nullopt : std::optional<int64_t>(rank.getInt64()),
                      row.getColumn(10).getInt64(), json_or_null(row.getColumn(11).getString())});
    }
    return rows;
  });
}

Json AnswerDetailRow::to_json() const {
  return Json{{"snapshotId", snapshot_id},
              {"provider", provider},
              {"question", question},
              {"sample", sample},
              {"content", content},
              {"sentiment", sentiment},
              {"mentioned", mentioned},
              {"details", details},
              {"manualOverride", manual_override},
              {"rank", rank ? Json(*rank) : Json(nullptr)},
              {"createdAt", created_at},
              {"citations", citations}};
}

}  // namespace kelvarine::metrics
