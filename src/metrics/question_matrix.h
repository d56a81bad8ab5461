#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// The judged answers of one question on one platform.
struct MatrixCell {
  int64_t samples = 0;
  int64_t mentioned = 0;
  double rate = 0;                 // 0 without answers
  std::optional<double> avg_rank;  // none without a counted rank
};

struct MatrixTotal {
  int64_t samples = 0;
  int64_t mentioned = 0;
  double rate = 0;
};

struct MatrixRow {
  std::string question_id;                  // the question's id, or its text once deleted
  std::string question;                     // the current wording; "" once deleted
  std::map<std::string, MatrixCell> cells;  // by platform id
  MatrixTotal total;
};

struct QuestionMatrix {
  std::vector<std::string> providers;
  std::vector<MatrixRow> rows;

  // The matrix answer: {"providers", "rows"}, cells by platform id.
  Json to_json() const;
};

// The question-by-platform matrix of each platform's latest round
// (`QuestionMatrix`): per question key and platform the judged answers, the
// mentions, the mention rate and the mean rank (ranks as the dashboard counts
// them: 1 or more, on answers that mention the brand), and per question the totals;
// the question's current wording from the pool ("" once deleted). Platforms
// and questions come in the order their first judged answer was stored.
// When one question id was asked under two texts on one platform, its cell
// adds both, as the row total does. Fails with the database's own message.
Result<QuestionMatrix> get_question_matrix(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
