#pragma once
#include <cstdint>
#include <string_view>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// One page of the project's stored answers, newest first, judged or not
// (`AnswerDetailRow` objects): the answer, its citations, the stored
// judgement and, apart from it, the user's correction. One entry per answer:
// an answer judged twice is listed once, with its newest judgement, so that
// it neither shows twice nor shifts the later pages. A limit of 0 gives no
// row, a negative limit every row from the offset on; a negative offset
// counts as 0. JSON texts that do not parse become null. Fails with the
// database's own message.
Result<Json> get_question_detail(database::DbPool& pool, std::string_view project_id, int64_t limit, int64_t offset);

}  // namespace kelvarine::metrics
