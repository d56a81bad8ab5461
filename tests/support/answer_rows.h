#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "database/pool.h"

namespace kelvarine::testing {

// One stored answer and, unless `judged` is false, its analysis result.
struct AnswerRow {
  std::string run;
  std::string question = "q";
  std::optional<std::string> question_id;
  std::string question_type = "brand";
  int64_t sample = 0;
  std::string content = "answer";
  std::string citations = "[]";
  int64_t created_at = 1'700'000'000;
  bool judged = true;
  int64_t mentioned = 0;
  std::optional<int64_t> rank;
  std::string sentiment = "neutral";
  std::string details = "{}";
  std::optional<std::string> override_json;
};

// Writes projects, runs and answers straight into the tables, the way the
// probe and the analysis store them.
class AnswerRows {
 public:
  explicit AnswerRows(database::DbPool& pool) : pool_(pool) {}

  void project(const std::string& id, const std::string& competitors = "[]");
  void question(const std::string& id, const std::string& project, const std::string& text);
  void run(const std::string& id, const std::string& project, const std::string& provider, int64_t created_at);
  // Returns the snapshot id.
  std::string answer(const AnswerRow& row);
  // A second analysis result for an existing snapshot.
  void judge_again(const std::string& snapshot, int64_t mentioned, std::optional<int64_t> rank,
                   const std::string& sentiment);

 private:
  database::DbPool& pool_;
  int next_ = 0;
};

}  // namespace kelvarine::testing
