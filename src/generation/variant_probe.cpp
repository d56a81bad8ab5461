/*
 * Tests whether rewording a question changes a platform's verdict on the brand. The work comes in
 * two separate calls: prepare_variant_probe has the parser model write the rewrites and prices the
 * probe, and run_variant_probe takes a question and rewrites from its caller, checks the budget
 * and asks the platforms. Both get their platforms from load_variant_keys and their price from
 * estimate_all. After the probe, stored answers are read back per run, judged by the heuristic
 * rules and handed to variant_probe_result, which does the counting without touching the database.
 * The small helpers for counts, budget and rounding are pure functions.
 */
#include "generation/variant_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/judgement.h"
#include "database/pool.h"
#include "database/settings.h"
#include "probe/automation_spend.h"
#include "probe/catalog.h"
#include "probe/model_judge.h"
#include "probe/parser_model.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "projects/projects.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/uuid.h"

namespace kelvarine::generation {

using probe::PlatformEntry;
using probe::ProviderKeys;

namespace {

constexpr double kDefaultBudgetYuan = 20.0;
constexpr int64_t kAnalysisBatch = 200;

// The platform pointers are the catalog's own entries, not copies.
struct VariantKeys {
  ProviderKeys keys;
  // Platforms with a key, deepseek left out, in the key map's order.
  std::vector<std::string> ids;
  // Those of them the catalog knows: the platforms to probe.
  std::vector<const PlatformEntry*> platforms;
};

// Fails when no usable platform is left, so callers can rely on at least one entry in platforms. A
// key whose id the catalog does not know is not enough.
Result<VariantKeys> load_variant_keys(database::DbPool& pool) {
  VariantKeys v;
  v.keys = KV_TRY(probe::load_provider_keys(pool));
  for (const auto& [id, key] : v.keys) {
    if (key.api_key.empty() || id == "deepseek") continue;
    v.ids.push_back(id);
    if (const PlatformEntry* p = probe::find_platform(id)) v.platforms.push_back(p);
  }
  if (v.platforms.empty()) return fail("未配置可探测的平台 key");
  return v;
}

// Priced at one sample per question, which has to match the sample_count that run_variant_probe
// requests. The sum is left unrounded.
double estimate_all(const std::vector<const PlatformEntry*>& platforms, uint64_t questions) {
  double total = 0;
  for (const auto* p : platforms) total += probe::estimate_platform_cost(*p, questions, 1).est_cost;
  return total;
}

// The answers this run stored for one platform, in the order they were asked.
std::vector<std::string> run_answers(database::DbPool& pool, const std::string& run_id) {
  // A failed query gives an empty list instead of an error. The caller then sees the wrong number
  // of answers and leaves that platform out.
  auto rows = pool.with_connection([&](SQLite::Database& db) {
    // The caller pairs answers with questions by position, so the sort by rowid is what ties each
    // answer to its question.
    SQLite::Statement q(db, "SELECT content FROM answer_snapshots WHERE run_id = ? ORDER BY rowid");
    database::bind_values(q, run_id);
    std::vector<std::string> contents;
    while (q.executeStep()) contents.push_back(q.getColumn(0).getString());
    return contents;
  });
  return rows ? std::move(*rows) : std::vector<std::string>{};
}

}  // namespace

int64_t requested_variant_count(std::optional<int64_t> requested) {
  if (!requested) return 3;
  // Out-of-range requests are moved to the nearest limit, not refused: 0 becomes 1 and 9 becomes
  // 5.
  return std::clamp<int64_t>(*requested, 1, 5);
}

std::string variant_prompt(int64_t count, std::string_view question) {
  // The doubled braces are fmt escapes and come out as single ones, so the model sees a plain JSON
  // sample.
  return fmt::format(
      "为以下问题生成 {} 个语义等价但措辞不同的改写（模拟不同用户问同一件事）。只输出 JSON："
      "{{\"variants\":[\"改写1\",\"改写2\",...]}}。要求：改写后意思不变、字数相近、用词和句式有差异。\n\n原问题：{}",
      count, question);
}

std::vector<std::string> variant_questions(std::string_view question, const std::vector<std::string>& variants) {
  std::vector<std::string> questions{text::trim(question)};
  for (const auto& v : variants) {
    std::string t = text::trim(v);
    if (!t.empty()) questions.push_back(std::move(t));
  }
  // std::unique compares neighbours only. With question "A" and variants " A ", "B", "A" the list
  // becomes A, B, A: the first repeat goes, the later one stays and is asked again.
  questions.erase(std::unique(questions.begin(), questions.end()), questions.end());
  return questions;
}

double budget_from_setting(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultBudgetYuan;
  std::string_view s = *stored;
  // std::from_chars does not accept a leading plus sign, so "+25" would otherwise fall back to the
  // default.
  if (s.starts_with('+')) s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // NaN would pass every budget comparison, so only finite amounts count.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) {
    return kDefaultBudgetYuan;
  }
  return value;
}

Status check_budget(double estimate, double spent, double budget) {
  // Strictly greater, so 18 spent plus an estimate of 2 passes a budget of 20, while an estimate
  // of 2.5 is refused.
  if (spent + estimate > budget) {
    return fail(fmt::format("已跳过：预估 ¥{:.3f} + 当月已花 ¥{:.3f} 超出预算 ¥{:.2f}", estimate, spent, budget));
  }
  return {};
}

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

OrderedJson VariantDetail::to_json() const { return OrderedJson{{"mentioned", mentioned}, {"question", question}}; }

OrderedJson VariantVerdict::to_json() const {
  return OrderedJson{{"agreed", agreed}, {"details", to_json_list(details)}, {"platform", platform}};
}

OrderedJson VariantProbeOutcome::to_json() const {
  return OrderedJson{{"agreedCount", agreed_count},          {"agreementPct", agreement_pct},
                     {"cost", finite_or_null_ordered(cost)}, {"results", to_json_list(results)},
                     {"totalPlatforms", total_platforms},    {"totalQuestions", total_questions}};
}

OrderedJson VariantPlan::to_json() const {
  return OrderedJson{{"estCost", finite_or_null_ordered(est_cost)},
                     {"original", original},
                     {"platforms", platforms},
                     {"totalQuestions", total_questions},
                     {"variants", variants}};
}

VariantProbeOutcome variant_probe_result(const std::vector<VariantPlatformResult>& platforms,
                                         std::string_view asked_question, std::size_t total_questions, double cost) {
  // Trimmed the same way as in variant_questions, so the asked question is recognised by comparing
  // text. A variant with exactly that text gets the same label.
  const std::string asked = text::trim(asked_question);
  VariantProbeOutcome outcome;
  for (const auto& p : platforms) {
    VariantVerdict verdict;
    verdict.platform = p.platform;
    for (const auto& a : p.answers) {
      verdict.details.push_back({a.mentioned, a.question == asked ? std::string("(原文)") : a.question});
      // Comparing with the first answer is enough, since all are equal exactly when each equals
      // the first. Agreement covers both outcomes: a platform that never mentions the brand agrees
      // just as one that always does.
      if (a.mentioned != p.answers.front().mentioned) verdict.agreed = false;
    }
    if (verdict.agreed) ++outcome.agreed_count;
    outcome.results.push_back(std::move(verdict));
  }
  outcome.total_platforms = platforms.size();
  // Two agreeing platforms out of three give 66.666…, rounded to 66.7. With no platforms the share
  // is 0, which avoids dividing zero by zero.
  outcome.agreement_pct =
      outcome.total_platforms == 0
          ? 0.0
          : round_to(static_cast<double>(outcome.agreed_count) / outcome.total_platforms * 100.0, 1);
  outcome.total_questions = total_questions;
  outcome.cost = round_to(cost, 3);
  return outcome;
}

Result<VariantPlan> prepare_variant_probe(const AppState& state, std::string_view question,
                                          std::optional<int64_t> variant_count) {
  const std::string asked = text::trim(question);
  if (asked.empty()) return fail("请选择一个问题");
  const int64_t count = requested_variant_count(variant_count);

  const probe::ParserReply reply =
      KV_TRY(probe::ask_parser_model(state, "需要配置解析模型 key（设置页）", variant_prompt(count, asked), 400, 0.4));
  const Json parsed = KV_TRY(probe::parse_reply_object(reply.text));

  VariantPlan plan;
  plan.original = asked;
  // A reply of another shape or without a "variants" array leaves the list empty and ends in the
  // failure below. Elements that are not strings are skipped, and the list is not cut to the count
  // asked for.
  if (parsed.is_object()) {
    if (auto list = parsed.find("variants"); list != parsed.end() && list->is_array()) {
      for (const Json& v : *list) {
        if (v.is_string() && !v.get_ref<const std::string&>().empty()) plan.variants.push_back(v.get<std::string>());
      }
    }
  }
  if (plan.variants.empty()) return fail("未能生成变体");

  const VariantKeys probe_keys = KV_TRY(load_variant_keys(*state.pool));
  for (const auto* p : probe_keys.platforms) plan.platforms.emplace_back(p->name);
  // The extra one is the question itself, so three variants mean four questions per platform.
  plan.total_questions = plan.variants.size() + 1;
  plan.est_cost = round_to(estimate_all(probe_keys.platforms, plan.total_questions), 3);
  return plan;
}

Result<VariantProbeOutcome> run_variant_probe(const AppState& state, const std::string& project_id,
                                              std::string_view question, const std::vector<std::string>& variants) {
  const std::shared_ptr<database::DbPool>& pool = state.pool;
  const std::vector<std::string> questions = variant_questions(question, variants);
  const VariantKeys probe_keys = KV_TRY(load_variant_keys(*pool));

  // Computed afresh from the questions about to be asked, so the budget check does not depend on
  // an earlier plan or its rounded cost.
  const double estimate = estimate_all(probe_keys.platforms, questions.size());
  auto stored_budget = database::get_setting(*pool, "automation_budget_yuan");
  // A setting that cannot be read is treated like a missing one and gives the default budget.
  const double budget = budget_from_setting(stored_budget ? *stored_budget : std::nullopt);
  auto spent = probe::monthly_automation_spend(*pool);
  // Must stay ahead of run_probe, the step that spends the money.
  KV_TRY(check_budget(estimate, spent ? *spent : 0.0, budget));

  probe::ProbeRequest request;
  request.questions = questions;
  request.platforms = probe_keys.platforms;
  // One answer per question is what lets the code below match answers to questions by count and
  // index.
  request.sample_count = 1;
  auto runs = probe::run_probe(new_uuid(), pool, project_id, request, probe_keys.keys,
                               probe::make_probe_adapter(probe::build_probe_http_client(*state.config)), nullptr,
                               probe::probe_timing(*state.config));
  if (!runs) {
    const auto& failure = runs.error();
    return fail(failure.cancelled ? fmt::format("探测失败：{}", failure.text()) : failure.text());
  }
  // Sums every run, including those of platforms dropped below for incomplete answers, because
  // their calls were made too.
  double cost = 0;
  for (const auto& r : *runs) cost += r.est_cost;

  // The verdicts below are the rules' own; a failed batch only leaves answers for the next one.
  (void)probe::analyze_pending(state, kAnalysisBatch);

  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*pool, project_id));
  const auto competitors = projects::parse_text_list(profile.competitors);

  // Only platforms that answered every question say anything about agreement;
  // an older answer to the same text belongs to another probe.
  std::vector<VariantPlatformResult> platforms;
  for (const auto& r : *runs) {
    // With four questions, a platform with three good calls is left out entirely. It is missing
    // from total_platforms as well, so it does not lower the percentage.
    if (r.ok_calls != questions.size()) continue;
    const auto answers = run_answers(*pool, r.run_id);
    if (answers.size() != questions.size()) continue;
    VariantPlatformResult p;
    p.platform = std::string(probe::find_platform(r.platform_id)->name);
    for (std::size_t i = 0; i < questions.size(); ++i) {
      // Judged straight from the answer text, so the verdict does not wait for the batch analysis
      // above to have succeeded.
      const bool mentioned =
          analysis::heuristic_analysis(answers[i], profile.brand_name, {}, competitors).brand_mentioned;
      p.answers.push_back({questions[i], mentioned});
    }
    platforms.push_back(std::move(p));
  }
  // If no platform answered everything, this still succeeds, with zero platforms and 0 percent.
  return variant_probe_result(platforms, question, questions.size(), cost);
}

}  // namespace kelvarine::generation
