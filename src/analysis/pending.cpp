/*
 * Judges stored answers that have no analysis row yet and writes one row for each. A batch loads
 * the pending answers grouped by project, obtains the model judge once, then for each answer runs
 * the rules, asks the judge if there is one, merges both and inserts the result. A process-wide
 * mutex covers the whole batch, and the insert checks again for an existing row.
 */
#include "analysis/pending.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/judgement.h"
#include "database/pool.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::analysis {

namespace {

struct Pending {
  std::string snapshot_id;
  std::string content;
};

struct ProjectGroup {
  std::string project_id;
  std::vector<Pending> snapshots;
};

struct Names {
  // This default remains in use when load_names finds no project row; the two lists then stay
  // empty.
  std::string brand = "我的品牌";
  std::vector<std::string> aliases;
  std::vector<std::string> competitors;
};

// One batch at a time: the front end's batch after a probe and an automation
// run's would otherwise take the same pending answers and judge them twice.
std::mutex& batch_mutex() {
  static std::mutex m;
  return m;
}

// The left join keeps snapshots without an analysis row. The limit counts snapshots across all
// projects, so with a limit of 3, one project may supply 2 and another 1. Groups appear in the
// order their first snapshot is read.
Result<std::vector<ProjectGroup>> load_pending(database::DbPool& pool, int64_t limit) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT s.id, s.content, pr.project_id FROM answer_snapshots s "
                        "JOIN probe_runs pr ON pr.id = s.run_id "
                        "LEFT JOIN analysis_results a ON a.snapshot_id = s.id "
                        "WHERE a.id IS NULL LIMIT ?");
    database::bind_values(q, limit);
    std::vector<ProjectGroup> groups;
    while (q.executeStep()) {
      const std::string project_id = q.getColumn(2).getString();
      auto group =
          std::find_if(groups.begin(), groups.end(), [&](const ProjectGroup& g) { return g.project_id == project_id; });
      // insert may reallocate the vector, so the iterator it returns replaces the old one before
      // the push below.
      if (group == groups.end()) group = groups.insert(groups.end(), ProjectGroup{project_id, {}});
      group->snapshots.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    }
    return groups;
  });
}

Result<Names> load_names(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT brand_name, aliases, competitors FROM projects WHERE id = ?");
    database::bind_values(q, project_id);
    Names names;
    if (q.executeStep()) {
      names.brand = q.getColumn(0).getString();
      names.aliases = parse_text_list(q.getColumn(1).getString());
      names.competitors = parse_text_list(q.getColumn(2).getString());
    }
    return names;
  });
}

// Stores the judgement unless the answer got one meanwhile; whether it stored.
Result<bool> insert_judgement(database::DbPool& pool, const std::string& snapshot_id, const AnalysisResult& r) {
  // Check and insert are one statement, so no other writer can slip in between. `?2` is used twice
  // but bound once, which keeps the bound values in step with the eight numbered parameters.
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, "
                        "cited_urls, details_json, created_at) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 "
                        "WHERE NOT EXISTS (SELECT 1 FROM analysis_results WHERE snapshot_id = ?2)");
    database::bind_values(q, new_uuid(), snapshot_id, r.brand_mentioned ? 1 : 0, r.mention_rank, r.sentiment,
                          dump_compact(Json(r.cited_urls)), details_json(r), now_unix());
    // exec returns the number of changed rows: 1 when inserted, 0 when the snapshot already had a
    // row.
    return q.exec() > 0;
  });
}

}  // namespace

Json AnalysisProgress::to_json() const { return Json{{"done", done}, {"total", total}}; }

Result<uint64_t> analyze_pending_snapshots(database::DbPool& pool, int64_t limit, const ModelJudgeSource& model,
                                           const JudgeProgress& progress) {
  // Held until return, model calls included. It must come before load_pending, so that a waiting
  // batch reads the table only after the previous one has stored its rows.
  std::lock_guard batch(batch_mutex());

  const std::vector<ProjectGroup> groups = KV_TRY(load_pending(pool, limit));
  // Leaves before model() is called, so an empty batch neither needs a judge nor reports progress.
  if (groups.empty()) return 0;
  const ModelJudge judge = KV_TRY(model());

  AnalysisProgress told;
  for (const auto& group : groups) told.total += group.snapshots.size();
  // The first report has done at 0, which tells the listener the total before any judging starts.
  if (progress) progress(told);
  uint64_t stored = 0;
  for (const auto& group : groups) {
    // Read once per group, which is why the snapshots are grouped by project.
    const Names names = KV_TRY(load_names(pool, group.project_id));
    for (const auto& snapshot : group.snapshots) {
      AnalysisResult rule = heuristic_analysis(snapshot.content, names.brand, names.aliases, names.competitors);
      // The model judge is not told the aliases; the rules are.
      std::optional<AnalysisResult> verdict;
      // Without a judge the verdict stays empty and the merge returns the rule result unchanged.
      if (judge) verdict = judge(snapshot.content, names.brand, names.competitors);
      const AnalysisResult judgement = merge_judgements(std::move(rule), std::move(verdict));
      // An error here ends the batch, and an answer left without a row is picked up by a later
      // call. `done` advances even when nothing was inserted: of 3 answers with one judged
      // elsewhere meanwhile, done reaches 3 and the return value is 2.
      if (KV_TRY(insert_judgement(pool, snapshot.snapshot_id, judgement))) ++stored;
      ++told.done;
      if (progress) progress(told);
    }
  }
  return stored;
}

}  // namespace kelvarine::analysis
