#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// One stored answer with its newest judgement (`AnswerDetailRow`). The JSON
// columns are kept as stored (null when they do not parse).
struct AnswerDetailRow {
  std::string snapshot_id;
  std::string provider;
  std::string question;
  int64_t sample = 0;
  std::string content;
  std::string sentiment;  // "" when not judged
  bool mentioned = false;
  Json details;          // stored
  Json manual_override;  // stored; null without a correction
  std::optional<int64_t> rank;
  int64_t created_at = 0;
  Json citations;  // stored

  Json to_json() const;
};

// One page of the project's stored answers, newest first, judged or not
// (`AnswerDetailRow` objects): the answer, its citations, the stored
// judgement and, apart from it, the user's correction. One entry per answer:
// an answer judged twice is listed once, with its newest judgement, so that
// it neither shows twice nor shifts the later pages. A limit of 0 gives no
// row, a negative limit every row from the offset on; a negative offset
// counts as 0. JSON texts that do not parse become null. Fails with the
// database's own message.
Result<std::vector<AnswerDetailRow>> get_question_detail(database::DbPool& pool, std::string_view project_id,
                                                         int64_t limit, int64_t offset);

}  // namespace kelvarine::metrics
