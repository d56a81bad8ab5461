/*
 * Turns a project's metrics into a short written diagnosis and stores the latest one as a setting.
 * run_diagnosis computes the figures and passes them to diagnose, which first writes a rule-based
 * summary and then replaces it if the model supplies a usable text. Both routes start from the
 * same figures, and the result records which of them produced the text. get_diagnosis reads the
 * stored JSON back under the same per-project key.
 */
#include "reports/diagnosis.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "database/settings.h"
#include "knowledge/digest.h"
#include "metrics/competitors.h"
#include "metrics/dashboard.h"
#include "probe/catalog.h"
#include "reports/number_text.h"
#include "reports/model_text.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

// Upper limit passed on when the knowledge digest is loaded for the prompt; the next two values go
// to the model call.
constexpr std::size_t kDigestChars = 2000;
constexpr uint32_t kMaxTokens = 1500;
constexpr double kTemperature = 0.4;
// A model answer of 30 characters or fewer says too little to replace the rule text.
constexpr std::size_t kMinModelChars = 31;

// Unknown ids are shown unchanged, so a platform missing from the catalogue still has a label.
std::string platform_label(const std::string& id) {
  if (const auto* entry = probe::find_platform(id)) return std::string(entry->name);
  return id;
}

// A rate × 100, rounded to a whole number with halves away from zero; 0 for none.
int64_t percent_of(const std::optional<double>& rate) { return rate ? rate_percent(*rate) : 0; }

// Averages the already rounded percentages, each platform counting the same whatever its sample
// count, and the integer division drops the fraction: 50 and 33 give 83 / 2 = 41. The list must
// not be empty, or this divides by zero. The member pointer selects which rate is averaged.
int64_t average_percent(const std::vector<metrics::ScoredPlatform>& items, double metrics::ProviderRoundStats::*rate) {
  int64_t sum = 0;
  for (const auto& item : items) sum += rate_percent(item.rates.*rate);
  return sum / static_cast<int64_t>(items.size());
}

std::string overview_line(const metrics::VisibilityScore& score) {
  using Rates = metrics::ProviderRoundStats;
  return fmt::format(
      "- 总体：品牌可见性总分 {}/100（样本 {}），平均提及率 {}%、首提率 {}%、Top3 占位 {}%。",
      fixed_even(score.overall, 0), score.samples, average_percent(score.by_provider, &Rates::mention_rate),
      average_percent(score.by_provider, &Rates::first_rate), average_percent(score.by_provider, &Rates::top3_rate));
}

// Sorts pointers, so the caller's list keeps its order. The sort is stable: among equal scores,
// the earlier platform counts as best and the later one as worst. The list must not be empty; the
// caller asks for at least two platforms, so that best and worst are different entries.
std::string spread_line(const std::vector<metrics::ScoredPlatform>& by_provider) {
  std::vector<const metrics::ScoredPlatform*> sorted;
  for (const auto& item : by_provider) sorted.push_back(&item);
  std::ranges::stable_sort(
      sorted, [](const metrics::ScoredPlatform* a, const metrics::ScoredPlatform* b) { return a->score > b->score; });
  const auto& best = *sorted.front();
  const auto& worst = *sorted.back();
  return fmt::format("- 平台分化：最强「{}」{} 分（提及 {}%），最弱「{}」{} 分（提及 {}%），优先补弱平台的内容覆盖。",
                     platform_label(best.rates.provider), shortest(best.score), rate_percent(best.rates.mention_rate),
                     platform_label(worst.rates.provider), shortest(worst.score),
                     rate_percent(worst.rates.mention_rate));
}

// Each figure is added only if it exists, and no value at all is returned when none does, so the
// summary never gets a heading with nothing after it.
std::optional<std::string> competition_line(const metrics::CompetitorStats& stats) {
  std::vector<std::string> parts;
  if (stats.sov) parts.push_back(fmt::format("SOV 声量份额 {}%", fixed_even(*stats.sov * 100, 0)));
  if (stats.win_rate) {
    parts.push_back(fmt::format("同题胜率 {}%（胜 {} / 负 {} / 被截流 {}）", fixed_even(*stats.win_rate * 100, 0),
                                stats.wins, stats.losses, stats.hijacks));
  }
  // The first entry is presented as the strongest, so this wording depends on the order of the
  // list. A competitor with no mentions is not named.
  if (!stats.competitors.empty() && stats.competitors[0].mentions > 0) {
    parts.push_back(fmt::format("最强竞品「{}」提及率 {}%", stats.competitors[0].name,
                                percent_of(stats.competitors[0].mention_rate)));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("- 竞品格局：{}。", fmt::join(parts, "，"));
}

}  // namespace

Json Diagnosis::to_json() const {
  Json out = Json::object();
  out["text"] = text;
  out["source"] = source;
  out["generatedAt"] = generated_at;
  out["samples"] = samples;
  // Rule-based results have no provider, so the key is left out for them.
  if (!provider.empty()) out["provider"] = provider;
  return out;
}

// Writing and reading both go through this key; changing its form would leave stored diagnoses
// unfound.
std::string diagnosis_key(const std::string& project_id) { return "diagnosis:" + project_id; }

// Each line appears only when its data exists, which also protects the helpers that need a
// non-empty list. The text doubles as the fallback for a model answer that does not come, so it
// has to make sense alone.
std::string build_diagnosis_summary(const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats) {
  std::vector<std::string> lines;
  const auto& by_provider = figures.score.by_provider;
  if (!by_provider.empty()) lines.push_back(overview_line(figures.score));
  if (by_provider.size() >= 2) lines.push_back(spread_line(by_provider));

  const int64_t pos = figures.sentiment_dist.positive;
  const int64_t neg = figures.sentiment_dist.negative;
  // Neutral answers do not count here: a round with only neutral ones gets no sentiment line.
  if (pos + neg > 0) {
    lines.push_back(fmt::format("- 情绪：正面 {} 条、负面 {} 条{}。负面样本可在明细中按「情绪=负面」筛选逐条复核。",
                                pos, neg, neg > 0 ? "，存在口碑风险" : "，暂无口碑风险"));
  }

  if (stats.configured && stats.samples > 0) {
    if (auto line = competition_line(stats)) lines.push_back(std::move(*line));
    const auto& hijacked = stats.hijacked_questions;
    if (!hijacked.empty()) {
      lines.push_back(fmt::format(
          "- 被截流问题：{} 个问题存在截流，「{}」最严重（{} 次竞品在场而本品牌缺席），建议优先补充该场景内容。",
          hijacked.size(), hijacked[0].question, hijacked[0].hijacks));
    }
  }
  if (lines.empty()) return "- 数据不足，暂无法生成结论；请先完成一轮探测。";
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Puts the instructions first, then the knowledge digest if it is not blank, and the figures as
// compact JSON last. The instructions limit the model to numbers found in that JSON, so a figure
// it should be able to quote must be added to the object below.
std::string build_diagnosis_prompt(const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats,
                                   const std::string& digest) {
  static constexpr std::string_view kLines[] = {
      "你是资深的 GEO（生成引擎优化）增长顾问。以下JSON是本地监测工具聚合好的品牌可见性指标（总分/平台/情绪/竞品）"
      "，其中所有数字均已算好且绝对正确。",
      "【硬性约束】",
      "1. 只能引用 JSON 中出现的数字与名称，禁止推算或编造 JSON 里没有的数字、平台、问题。",
      "2. 读者是「看不懂监测数据的老板」——所有表述必须口语化、直白，禁止专业黑话（如“可见性口径”“C 位展示率”）。",
      "3. 按以下分节结构输出（节名用【】括起；每节 1-3 行；不要开场白和总结陈词）：",
      "【总览】一两句：整体怎么样，用大白话说（例如“100 条回答里只有 12 条提到你”）。",
      "【提及率】先一句解释这个数字是什么意思，再点评当前值与环比变化。下降时优先说明样本构成变化、AI "
      "回答随机性等常见原因，不制造恐慌。",
      "【首提率】同上：先解释含义，再点评。",
      "【Top3 占位】同上：先解释含义，再点评。",
      "【平均名次】同上：先解释含义（名次越小越好），再点评。",
      "【正面率】同上：先解释含义，再点评。",
      "【情绪与竞品】一句点评品牌情绪维度与竞品对比。",
      "【建议关注】最多三条具体、可执行的下一步动作（具体到平台/问题/竞品）。",
  };
  std::string prompt;
  for (const auto line : kLines) {
    prompt += line;
    prompt += '\n';
  }
  prompt += '\n';
  const std::string trimmed = text::trim(digest);
  if (!trimmed.empty()) {
    prompt += "\n品牌知识库（建议涉及品牌卖点/竞品差异时以此为准，禁止编造其中没有的事实）：\n";
    prompt += trimmed;
    prompt += '\n';
  }
  // The model sees the figures as the dashboard answer gives them.
  Json shown = Json::object();
  shown["competitors"] = stats.to_json();
  shown["latest"] = to_json_list(figures.latest);
  shown["score"] = figures.score.to_json();
  shown["sentimentDist"] = figures.sentiment_dist.to_json();
  prompt += "指标 JSON：\n";
  prompt += dump_compact(shown);
  return prompt;
}

Result<Diagnosis> diagnose(const AppState& state, const std::string& project_id,
                           const metrics::MetricsSnapshot& figures, const metrics::CompetitorStats& stats) {
  const int64_t samples = figures.score.samples;
  // Stops before anything is stored, so an earlier diagnosis stays in place when there are no
  // samples.
  if (samples == 0) return fail(std::string(kNoProbeDataMessage));

  Diagnosis result{build_diagnosis_summary(figures, stats), "rule", "", now_unix(), samples};
  // An error here ends the call before anything is stored, while an empty result keeps the rule
  // text. The prompt is passed as a callback, so the digest is loaded only if the callback is run.
  const auto model = KV_TRY(explain_with_parser_model(
      state,
      [&] {
        return build_diagnosis_prompt(figures, stats,
                                      knowledge::load_knowledge_digest(*state.pool, project_id, kDigestChars));
      },
      kMaxTokens, kTemperature, kMinModelChars));
  if (model) {
    result.text = model->text;
    result.source = "llm";
    result.provider = model->provider;
    // The time is taken again because the model call may have lasted a while since the rule text
    // was made.
    result.generated_at = now_unix();
  }
  // Stored before returning, so a failed write fails the whole call.
  KV_TRY(database::set_setting(*state.pool, diagnosis_key(project_id), dump_compact(result.to_json())));
  return result;
}

Result<Diagnosis> run_diagnosis(const AppState& state, const std::string& project_id) {
  const auto figures = KV_TRY(metrics::compute_metrics(*state.pool, project_id));
  const auto stats = KV_TRY(metrics::compute_competitor_stats(*state.pool, project_id));
  return diagnose(state, project_id, figures, stats);
}

Result<StoredDiagnosis> get_diagnosis(const AppState& state, const std::string& project_id) {
  const std::optional<std::string> stored = KV_TRY(database::get_setting(*state.pool, diagnosis_key(project_id)));
  if (!stored) return StoredDiagnosis{nullptr};
  // Text that does not parse gives JSON null, the same answer as for a project with no stored
  // diagnosis, so readers have one empty case to handle.
  return StoredDiagnosis{parse_json(*stored).value_or(Json(nullptr))};
}

}  // namespace kelvarine::reports
