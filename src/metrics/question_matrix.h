#pragma once
#include <string_view>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::metrics {

// The question-by-platform matrix of each platform's latest round
// (`QuestionMatrix`): per question key and platform the judged answers, the
// mentions, the mention rate and the mean rank (ranks as the dashboard counts
// them: 1 or more, on answers that mention the brand), and per question the totals;
// the question's current wording from the pool ("" once deleted). Platforms
// and questions come in the order their first judged answer was stored.
// When one question id was asked under two texts on one platform, its cell
// adds both, as the row total does. Fails with the database's own message.
Result<Json> get_question_matrix(database::DbPool& pool, std::string_view project_id);

}  // namespace kelvarine::metrics
