#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/judgement.h"
#include "analysis/pending.h"
#include "app/app_state.h"
#include "support/result.h"

namespace kelvarine::http {
class Client;
}

// Judging answers with the parser platform's model.
namespace kelvarine::probe {

// Asks the parser platform's model for its verdict on one answer: exactly one
// model call. None when the model gave no answer, failed, or its reply held
// no readable JSON object (the caller falls back to the rules).
std::optional<analysis::AnalysisResult> analyze_answer(const http::Client& client, std::string_view parser,
                                                       std::string_view api_key, std::string_view answer,
                                                       std::string_view brand,
                                                       const std::vector<std::string>& competitors);

// The judge of the parser platform picked from the stored keys; an empty judge
// without any key.
Result<analysis::ModelJudge> parser_model_judge(const AppState& state);

// Judges pending answers (see `analysis::analyze_pending_snapshots`) with the
// parser platform's model where one is set up.
Result<uint64_t> analyze_pending(const AppState& state, int64_t limit, const analysis::JudgeProgress& progress = {});

}  // namespace kelvarine::probe
