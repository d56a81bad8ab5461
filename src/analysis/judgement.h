#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

// The judgement of one stored answer: is the brand mentioned, at which place,
// in which tone, which addresses the answer cites. Two judges exist: the rules
// here, and the parser platform's model, whose verdict is read here too.
namespace kelvarine::analysis {

struct AnalysisResult {
  bool brand_mentioned = false;
  std::optional<int64_t> mention_rank;
  std::string sentiment = "neutral";
  std::vector<std::string> cited_urls;
  Json aspects;
  Json details = Json::object();  // how the judgement was made ("method" …)
};

// {"price", "quality", "service", "reputation"} all "unknown".
Json default_aspects();

// The rule-based judge: first occurrences of the brand, its aliases and the
// competitors, by byte offset. Empty and blank names are not looked for.
AnalysisResult heuristic_analysis(std::string_view answer, std::string_view brand,
                                  const std::vector<std::string>& aliases, const std::vector<std::string>& competitors);

// The prompt that asks the parser model for its verdict (the answer cut to
// 3000 characters).
std::string build_judge_prompt(std::string_view brand, const std::vector<std::string>& competitors,
                               std::string_view answer);

// Reads a model verdict leniently: every key is optional and a value of an
// unexpected type falls back to its default. `answer` is the whole answer.
AnalysisResult read_verdict(const Json& verdict, std::string_view parser, std::string_view answer);

// The judgement to store: the model's when it gave one, else the rules'. A
// rank the model left out is taken from the rules, but only for a brand the
// model says is mentioned.
AnalysisResult merge_judgements(AnalysisResult rule, std::optional<AnalysisResult> model);

// `details` with "aspects" added, as compact JSON with sorted keys.
std::string details_json(const AnalysisResult& result);

}  // namespace kelvarine::analysis
