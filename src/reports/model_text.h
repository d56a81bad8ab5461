#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

// A model text that replaces a rule text.
struct ModelText {
  std::string text;      // trimmed
  std::string provider;  // the parser platform that wrote it
};

// An explanation as made: the rule summary, or a model's text that replaced it.
struct AiAnalysis {
  std::string text;
  std::string source;    // "rule", or "llm" for a model's text
  std::string provider;  // the platform that wrote a model's text; empty for the rule summary
  int64_t generated_at = 0;
  std::string fingerprint;  // of the data it was made from

  // The stored form: {"fingerprint", "generatedAt", "provider" (a model's
  // text only), "source", "text"}.
  Json to_json() const;
};

// What an explanation command answers: the analysis made now, or what it
// takes from the cache exactly as stored (another version may have written
// other members or kinds, and the page gets them back unchanged). Written
// with "cached": false for the one, true for the other.
struct AiAnalysisResult {
  std::variant<AiAnalysis, Json> analysis;

  Json to_json() const;
};

// Asks the parser platform for an explanation that replaces a rule text.
// Fails only when the stored keys or the parser setting cannot be read. None,
// without a call, when no platform has a key; none, silently, when the call
// fails, answers nothing, or its trimmed answer has fewer than `min_chars`
// characters. `prompt` is built only when a platform was chosen (it may read
// the knowledge base).
Result<std::optional<ModelText>> explain_with_parser_model(const AppState& state,
                                                           const std::function<std::string()>& prompt,
                                                           uint32_t max_tokens, double temperature,
                                                           std::size_t min_chars);

// The analysis stored under the setting `key` when it was made from the same
// data (its "fingerprint" is `fingerprint`); none when there is none, it
// cannot be read, or the data has changed since.
std::optional<Json> cached_analysis(const AppState& state, const std::string& key, const std::string& fingerprint);

// Marks `result` as written by the model: its text, source "llm", the
// platform and the time it arrived.
void apply_model_text(AiAnalysis& result, const ModelText& model);

}  // namespace kelvarine::reports
