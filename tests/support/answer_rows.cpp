/*
 * Fills the answer tables for a test with direct inserts through one pool. Every insert goes
 * through `check`, so a failed one throws at once instead of leaving the test to run on missing
 * rows. Rows are tied together only by the ids the caller passes, and the snapshot id that
 * `answer` returns is the one `judge_again` takes.
 */
#include "support/answer_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvarine::testing {

namespace {

void check(const Result<int>& done) {
  if (!done) throw std::runtime_error(done.error());
}

}  // namespace

// The id is also stored as the name, while the brand name is 'B' for each project.
void AnswerRows::project(const std::string& id, const std::string& competitors) {
  check(pool_.execute(
      "INSERT INTO projects (id, name, brand_name, competitors, created_at, updated_at) VALUES (?, ?, 'B', ?, 1, 1)",
      id, id, competitors));
}

void AnswerRows::question(const std::string& id, const std::string& project, const std::string& text) {
  check(pool_.execute(
      "INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES (?, ?, ?, 1, 1)", id,
      project, text));
}

void AnswerRows::run(const std::string& id, const std::string& project, const std::string& provider,
                     int64_t created_at) {
  check(pool_.execute(
      "INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) VALUES (?, ?, ?, 'm', "
      "'completed', ?)",
      id, project, provider, created_at));
}

std::string AnswerRows::answer(const AnswerRow& row) {
  // Counting up first makes the first snapshot "s1", and its analysis result, if judged, "as1".
  const std::string snapshot = "s" + std::to_string(++next_);
  check(pool_.execute(
      "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, question_type, sample_index, content, "
      "citations, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      snapshot, row.run, row.question_id, row.question, row.question_type, row.sample, row.content, row.citations,
      row.created_at));
  if (row.judged) {
    check(pool_.execute(
        "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, details_json, "
        "manual_override_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
        "a" + snapshot, snapshot, row.mentioned, row.rank, row.sentiment, row.details, row.override_json));
  }
  return snapshot;
}

void AnswerRows::judge_again(const std::string& snapshot, int64_t mentioned, std::optional<int64_t> rank,
                             const std::string& sentiment) {
  // The counter is shared with `answer`: after "s1" this row is "b2" and the next snapshot "s3".
  // Both results carry created_at 1, so that column cannot tell them apart.
  check(pool_.execute(
      "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, created_at) VALUES "
      "(?, ?, ?, ?, ?, 1)",
      "b" + std::to_string(++next_), snapshot, mentioned, rank, sentiment));
}

}  // namespace kelvarine::testing
