#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/judgement.h"

namespace kelvarine::http {
class Client;
}

namespace kelvarine::analysis {

// Asks the parser platform's model for its verdict on one answer: exactly one
// model call. None when the model gave no answer, failed, or its reply held
// no readable JSON object (the caller falls back to the rules).
std::optional<AnalysisResult> analyze_answer(const http::Client& client, std::string_view parser,
                                             std::string_view api_key, std::string_view answer, std::string_view brand,
                                             const std::vector<std::string>& competitors);

}  // namespace kelvarine::analysis
