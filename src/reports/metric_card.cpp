/*
 * Explains one dashboard card in words, from the cache, from a model or from a fixed sentence
 * pattern. analyze_metric_card first looks for a cached entry with the same fingerprint, then
 * prepares the rule summary, and lets a model text replace it when one arrives. Only the model
 * text is stored.
 */
#include "reports/metric_card.h"

#include <fmt/format.h>
#include <vector>

#include "database/settings.h"
#include "knowledge/digest.h"
#include "reports/json_read.h"
#include "reports/model_text.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

constexpr std::size_t kDigestChars = 600;
constexpr uint32_t kMaxTokens = 600;
constexpr double kTemperature = 0.4;
// The model text must say more than the 50 characters of a bare restatement.
constexpr std::size_t kMinModelChars = 51;

}  // namespace

// Reads texts only, so a platform value sent as a JSON number shows as "?", while the name "A"
// with the value "40%" gives "A 40%". If `byProvider` is not an array, the platform list stays
// empty.
std::string summarize_metric_card(const std::string& label, const Json& data) {
  std::vector<std::string> platforms;
  const Json& by_provider = member(data, "byProvider");
  if (by_provider.is_array()) {
    for (const auto& item : by_provider) {
      platforms.push_back(
          fmt::format("{} {}", text_or(member(item, "name"), "?"), text_or(member(item, "value"), "?")));
    }
  }
  return fmt::format(
      "{} 当前 {}，{}。各平台：{}。样本 {} 条。本条为数字摘要——在设置里配置解析模型 Key 后，点击图标可获得 AI "
      "通俗解读（含变化原因与建议）。",
      label, text_or(member(data, "valueText"), "—"), text_or(member(data, "deltaText"), "（无上轮对比）"),
      fmt::join(platforms, "、"), count_or_zero(member(data, "samples")));
}

std::string build_metric_card_prompt(const std::string& label, const Json& data, const std::string& digest) {
  std::string prompt =
      "你是 GEO 监测软件的看板解读助手。以下 JSON 是一张指标卡的数据（所有数字均已算好且绝对正确）。"
      "请用通俗中文向企业老板解读这张卡。\n"
      "【硬性约束】\n"
      "1. 只能引用 JSON 中出现的数字与名称，禁止推算或编造。\n"
      "2. 不使用任何\"保证/承诺/一定\"类表述；下降时优先说明样本构成变化、AI 回答随机性等常见原因，不制造恐慌。\n"
      "3. 120 字以内，2-3 句，口语化，不要列表符号和开场白。\n\n";
  // Trimmed before the test, so a digest of blanks alone does not leave a knowledge heading with
  // nothing under it.
  const std::string trimmed = text::trim(digest);
  if (!trimmed.empty()) {
    prompt += "品牌知识库（如涉及品牌卖点以此为准，禁止编造其中没有的事实）：\n";
    prompt += trimmed;
    prompt += "\n\n";
  }
  prompt += fmt::format("指标卡 JSON：\n{}\n（卡片标题：{}）", dump_compact(data), label);
  return prompt;
}

Result<AiAnalysisResult> analyze_metric_card(const AppState& state, const MetricCardRequest& request) {
  // The key names the card and the fingerprint holds its raw data. New figures therefore miss the
  // cached entry and later overwrite it under the same key, instead of adding another.
  const std::string key = fmt::format("{}metric:{}:{}", kAnalysisCachePrefix, request.project_id, request.metric_key);
  const std::string fingerprint = fmt::format("{}|{}", request.metric_key, request.data_json);

  if (!request.refresh) {
    if (auto cached = cached_analysis(state, key, fingerprint)) return AiAnalysisResult{std::move(*cached)};
  }

  // Data that cannot be parsed become an empty object, and the summary then falls back to its
  // placeholders and 0 samples.
  const Json data = parse_json(request.data_json).value_or(Json::object());
  AiAnalysis result{summarize_metric_card(request.metric_label, data), "rule", "", now_unix(), fingerprint};

  // The prompt is passed as a function, so the knowledge digest is loaded only if that function is
  // called. An error here ends the request, whereas an empty result keeps the rule summary.
  const auto model = KV_TRY(explain_with_parser_model(
      state,
      [&] {
        return build_metric_card_prompt(
            request.metric_label, data,
            knowledge::load_knowledge_digest(*state.pool, request.project_id, kDigestChars));
      },
      kMaxTokens, kTemperature, kMinModelChars));
  if (model) {
    apply_model_text(result, *model);
    // Stored only in this branch, so after a rule summary the next request tries the model again.
    KV_TRY(database::set_setting(*state.pool, key, dump_compact(result.to_json())));
  }
  return AiAnalysisResult{std::move(result)};
}

}  // namespace kelvarine::reports
