/*
 * Swaps a rule-made explanation for a model's text when one can be had, and finds an earlier
 * answer again by its fingerprint. A caller can look in the cache first, then ask for a model text
 * and lay it over its rule analysis, which stands whenever none comes back. Nothing here writes to
 * the settings.
 */
#include "reports/model_text.h"

#include "database/settings.h"
#include "probe/parser_model.h"
#include "probe/provider_keys.h"
#include "reports/json_read.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

Result<std::optional<ModelText>> explain_with_parser_model(const AppState& state,
                                                           const std::function<std::string()>& prompt,
                                                           uint32_t max_tokens, double temperature,
                                                           std::size_t min_chars) {
  // Key and setting failures are the caller's failures; everything after the
  // choice of a platform only decides between the model text and the rule text.
  const std::optional<probe::ParserKey> parser = KV_TRY(probe::load_parser_key(*state.pool));
  if (!parser) return std::nullopt;
  auto reply = probe::ask_parser_model(state, "", prompt(), max_tokens, temperature);
  // The error text ends here: the caller cannot tell a failed call from an answer that was too
  // short.
  if (!reply) return std::nullopt;
  std::string trimmed = text::trim(reply->text);
  if (text::char_count(trimmed) < min_chars) return std::nullopt;
  return ModelText{std::move(trimmed), reply->platform};
}

std::optional<Json> cached_analysis(const AppState& state, const std::string& key, const std::string& fingerprint) {
  if (auto stored = database::get_setting(*state.pool, key); stored && *stored) {
    if (auto cached = parse_json(**stored); cached && cached->is_object()) {
      // fp may point into *cached, so the comparison has to finish before the document is moved
      // out.
      const Json& fp = member(*cached, "fingerprint");
      if (fp.is_string() && fp.get<std::string>() == fingerprint) return std::move(*cached);
    }
  }
  return std::nullopt;
}

Json AiAnalysis::to_json() const {
  Json out = Json::object();
  out["text"] = text;
  out["source"] = source;
  if (!provider.empty()) out["provider"] = provider;
  out["generatedAt"] = generated_at;
  out["fingerprint"] = fingerprint;
  return out;
}

Json AiAnalysisResult::to_json() const {
  if (const auto* made = std::get_if<AiAnalysis>(&analysis)) {
    Json out = made->to_json();
    out["cached"] = false;
    return out;
  }
  Json out = std::get<Json>(analysis);
  // Set on a copy, replacing a stored "cached" member if there is one.
  out["cached"] = true;
  return out;
}

// The fingerprint stays as it was, since the data behind the text has not changed.
void apply_model_text(AiAnalysis& result, const ModelText& model) {
  result.text = model.text;
  result.source = "llm";
  result.provider = model.provider;
  result.generated_at = now_unix();
}

}  // namespace kelvarine::reports
