/*
 * Builds the questions of a rewording check and sums up its answers. One part writes the prompt
 * that asks for rewordings and joins the returned texts with the original; another folds the
 * mention results into a JSON report with the share of platforms that agreed. The budget helpers
 * turn a stored setting into an amount and refuse an estimate that would exceed it. The functions
 * share no mutable state.
 */
#include "probe/variant_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/text.h"

namespace kelvarine::probe {

namespace {

constexpr double kDefaultBudgetYuan = 20.0;

}  // namespace

int64_t requested_variant_count(std::optional<int64_t> requested) {
  // No request gives 3, while a request of 0 becomes 1 and one of 9 becomes 5.
  if (!requested) return 3;
  return std::clamp<int64_t>(*requested, 1, 5);
}

std::string variant_prompt(int64_t count, std::string_view question) {
  // The doubled braces are fmt's escape for the literal braces of the JSON sample.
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
  // Only neighbouring equal texts collapse: A, A, B, A becomes A, B, A. The trimmed original stays
  // first.
  questions.erase(std::unique(questions.begin(), questions.end()), questions.end());
  return questions;
}

double budget_from_setting(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultBudgetYuan;
  std::string_view s = *stored;
  // std::from_chars rejects a leading plus sign, so "+20" is read as 20 only because the sign is
  // dropped here.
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
  // Reaching the budget exactly is allowed: 19.5 spent plus 0.5 estimated passes a budget of 20.
  if (spent + estimate > budget) {
    return fail(fmt::format("已跳过：预估 ¥{:.3f} + 当月已花 ¥{:.3f} 超出预算 ¥{:.2f}", estimate, spent, budget));
  }
  return {};
}

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

Json variant_probe_result(const std::vector<VariantPlatformResult>& platforms, std::string_view asked_question,
                          std::size_t total_questions, double cost) {
  const std::string asked = text::trim(asked_question);
  Json results = Json::array();
  std::size_t agreed_count = 0;
  for (const auto& p : platforms) {
    Json details = Json::array();
    // Agreement means that each answer matches the first one, whether mentioned or not; a platform
    // without answers therefore counts as agreed.
    bool agreed = true;
    for (const auto& a : p.answers) {
      details.push_back(
          Json{{"question", a.question == asked ? std::string("(原文)") : a.question}, {"mentioned", a.mentioned}});
      if (a.mentioned != p.answers.front().mentioned) agreed = false;
    }
    if (agreed) ++agreed_count;
    results.push_back(Json{{"platform", p.platform}, {"agreed", agreed}, {"details", std::move(details)}});
  }
  const std::size_t total = platforms.size();
  // Two agreeing platforms of three give 66.7; the zero case avoids dividing by zero.
  const double pct = total == 0 ? 0.0 : round_to(static_cast<double>(agreed_count) / total * 100.0, 1);
  return Json{{"results", std::move(results)},     {"agreementPct", pct},
              {"agreedCount", agreed_count},       {"totalPlatforms", total},
              {"totalQuestions", total_questions}, {"cost", finite_or_null(round_to(cost, 3))}};
}

}  // namespace kelvarine::probe
