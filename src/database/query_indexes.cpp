#include "database/query_indexes.h"

namespace kelvarine::database {

namespace {

// - Answers of one run with the columns the all-rounds figures read, so that
//   the long answer texts stored before them are never paged in.
// - Judgements by answer with the columns every rate reads.
// - Answers newest first with their run and id, for paging the answer list;
//   runs by id with their project and platform, for the project filter of
//   each answer the paging passes over.
// - Runs of a project by platform and time, for finding the rounds.
constexpr const char* kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_answer_snapshots_run_figures ON answer_snapshots(run_id, id, created_at, citations);
CREATE INDEX IF NOT EXISTS idx_analysis_results_snapshot_judgement ON analysis_results(snapshot_id, brand_mentioned, mention_rank, sentiment);
CREATE INDEX IF NOT EXISTS idx_answer_snapshots_created ON answer_snapshots(created_at, run_id, id);
CREATE INDEX IF NOT EXISTS idx_probe_runs_id_project ON probe_runs(id, project_id, provider);
CREATE INDEX IF NOT EXISTS idx_probe_runs_project_provider ON probe_runs(project_id, provider, created_at);
)sql";

}  // namespace

Status ensure_query_indexes(DbPool& pool) {
  return pool.with_connection([](SQLite::Database& db) { db.exec(kIndexes); });
}

}  // namespace kelvarine::database
