#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/judgement.h"
#include "support/json.h"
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

inline constexpr std::string_view kAnalysisProgressEvent = "analysis-progress";

// The payload of "analysis-progress": how many of the answers a batch took
// are judged so far.
struct AnalysisProgress {
  uint64_t done = 0;
  uint64_t total = 0;

  // {"done", "total"}.
  Json to_json() const;
};

// Told the batch's progress: once when the batch has taken its answers (done
// 0), then after each answer is judged.
using JudgeProgress = std::function<void(const AnalysisProgress&)>;

// Judges up to `limit` stored answers that have no judgement yet (a negative
// limit takes all), of every project, and stores one judgement per answer: the
// model's when it gave a usable verdict, the rules' otherwise. Batches run one
// at a time in the process, and an answer judged meanwhile is never judged
// again. Returns how many judgements it stored.
Result<uint64_t> analyze_pending_snapshots(database::DbPool& pool, int64_t limit, const ModelJudgeSource& model,
                                           const JudgeProgress& progress = {});

}  // namespace kelvarine::analysis
