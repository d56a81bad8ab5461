#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/judgement.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::analysis {

// The parser model's verdict on one answer, or none when it gave no usable one.
using ModelJudge = std::function<std::optional<AnalysisResult>(std::string_view answer, std::string_view brand,
                                                               const std::vector<std::string>& competitors)>;

// Makes the model judge of one batch, asked only when answers are pending; an
// empty judge when no parser platform is set up (the rules judge alone).
using ModelJudgeSource = std::function<Result<ModelJudge>()>;

// Judges up to `limit` stored answers that have no judgement yet (a negative
// limit takes all), of every project, and stores one judgement per answer: the
// model's when it gave a usable verdict, the rules' otherwise. Batches run one
// at a time in the process, and an answer judged meanwhile is never judged
// again. Returns how many judgements it stored.
Result<uint64_t> analyze_pending_snapshots(database::DbPool& pool, int64_t limit, const ModelJudgeSource& model);

}  // namespace kelvarine::analysis
