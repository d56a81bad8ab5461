/*
 * Judges an answer by sending one prompt to a chat model and turning the JSON in its reply into an
 * analysis result. analyze_pending hands parser_model_judge to the pending-snapshot run as a
 * factory, and the judge that it builds calls analyze_answer. A key that fails to load travels up
 * as a failed Result, while a failed model call only becomes an empty optional.
 */
#include "probe/model_judge.h"

#include "probe/model_client.h"
#include "probe/provider_keys.h"
#include "support/http.h"
#include "support/llm_json.h"
#include "support/text.h"

namespace kelvarine::probe {

std::optional<analysis::AnalysisResult> analyze_answer(const http::Client& client, std::string_view parser,
                                                       std::string_view api_key, std::string_view answer,
                                                       std::string_view brand,
                                                       const std::vector<std::string>& competitors) {
  const std::string prompt = analysis::build_judge_prompt(brand, competitors, answer);
  auto reply = chat_completion(client, parser, api_key, prompt, 400, 0.2);
  // `!reply` is a failed call with its failure text, `!*reply` a call that ended without an
  // answer; both become none, so the text is dropped here.
  if (!reply || !*reply) return std::nullopt;
  // The span is a view into the text held by `reply`, which must therefore live until parsing is
  // done.
  auto span = json_object_span(**reply);
  if (!span) return std::nullopt;
  auto verdict = parse_json(*span);
  if (!verdict) return std::nullopt;
  return analysis::read_verdict(*verdict, parser, answer);
}

Result<analysis::ModelJudge> parser_model_judge(const AppState& state) {
  const std::optional<ParserKey> parser = KV_TRY(load_parser_key(*state.pool));
  if (!parser) return analysis::ModelJudge();
  auto client = std::make_shared<const http::Client>(state.config->apply({}));
  // The shared_ptr capture keeps the client alive after this function returns, and copies of the
  // lambda share that one client.
  return analysis::ModelJudge(
      [client, provider = parser->provider, key = text::trim(parser->key.api_key)](
          std::string_view answer, std::string_view brand, const std::vector<std::string>& competitors) {
        return analyze_answer(*client, provider, key, answer, brand, competitors);
      });
}

Result<uint64_t> analyze_pending(const AppState& state, int64_t limit, const analysis::JudgeProgress& progress) {
  return analysis::analyze_pending_snapshots(
      *state.pool, limit, [&state] { return parser_model_judge(state); }, progress);
}

}  // namespace kelvarine::probe
