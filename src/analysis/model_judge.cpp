/*
 * Gets a model's verdict on one answer by chaining prompt, chat call, JSON extraction and
 * read_verdict, giving up with nullopt at the first step that yields nothing.
 */
#include "analysis/model_judge.h"

#include "probe/model_call.h"
#include "support/http.h"

namespace kelvarine::analysis {

std::optional<AnalysisResult> analyze_answer(const http::Client& client, std::string_view parser,
                                             std::string_view api_key, std::string_view answer, std::string_view brand,
                                             const std::vector<std::string>& competitors) {
  const std::string prompt = build_judge_prompt(brand, competitors, answer);
  auto reply = probe::chat_completion(client, parser, api_key, prompt, 400, 0.2f);
  // Tests the call's outcome first, then whether it carried text; `**reply` below needs both.
  if (!reply || !*reply) return std::nullopt;
  auto span = json_object_span(**reply);
  if (!span) return std::nullopt;
  auto verdict = parse_json(*span);
  if (!verdict) return std::nullopt;
  return read_verdict(*verdict, parser, answer);
}

}  // namespace kelvarine::analysis
