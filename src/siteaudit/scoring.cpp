#include "siteaudit/scoring.h"

#include <fmt/format.h>

#include <cmath>

#include "support/json_record.h"

namespace kelvarine::siteaudit {

namespace {

constexpr std::array<double, 3> kStatusFactor = {1.0, 0.5, 0.0};

}  // namespace

const std::array<CheckGroup, 5>& check_groups() {
  static constexpr std::array<CheckGroup, 5> groups = {{
      {"crawler", "AI 爬虫可达", 30.0},
      {"schema", "结构化数据", 25.0},
      {"content", "内容结构", 20.0},
      {"citable", "可引用信号", 15.0},
      {"brand", "品牌与基础", 10.0},
  }};
  return groups;
}

double round_one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

double group_score(std::span<const CheckResult> results, std::string_view group_key) {
  double weights = 0;
  double earned = 0;
  bool any = false;
  for (const auto& r : results) {
    if (r.group != group_key) continue;
    any = true;
    weights += r.weight;
  }
  if (!any || !(weights > 0)) return 0.0;
  for (const auto& r : results) {
    if (r.group == group_key) earned += r.weight * kStatusFactor[static_cast<std::size_t>(r.status)];
  }
  return round_one_decimal(earned / weights * 100.0);
}

double audit_total_score(std::span<const CheckResult> results) {
  double sum = 0;
  for (const auto& group : check_groups()) sum += group_score(results, group.key) / 100.0 * group.weight;
  return round_one_decimal(sum / 100.0 * 100.0);
}

OrderedJson GroupScore::to_json() const {
  return OrderedJson{{"key", key}, {"label", label}, {"score", score}, {"weight", weight}};
}

std::vector<GroupScore> audit_group_scores(std::span<const CheckGroup> groups, std::span<const CheckResult> results) {
  std::vector<GroupScore> scores;
  scores.reserve(groups.size());
  for (const auto& group : groups) {
    scores.push_back({std::string(group.key), std::string(group.label), group_score(results, group.key), group.weight});
  }
  return scores;
}

OrderedJson CheckResult::to_json() const {
  return OrderedJson{
      {"detail", detail}, {"fix", fix},      {"group", group}, {"id", id}, {"status", check_status_text(status)},
      {"title", title},   {"weight", weight}};
}

Result<CheckResult> CheckResult::from_json(const Json& stored) {
  CheckResult check;
  check.detail = KV_TRY(stored_text(stored, "detail"));
  check.fix = KV_TRY(stored_text(stored, "fix"));
  check.group = KV_TRY(stored_text(stored, "group"));
  check.id = KV_TRY(stored_text(stored, "id"));
  const std::string status = KV_TRY(stored_text(stored, "status"));
  const auto known = check_status_of(status);
  if (!known) return fail(fmt::format("\"status\" 的值 \"{}\" 不是 pass、warn 或 fail", status));
  check.status = *known;
  check.title = KV_TRY(stored_text(stored, "title"));
  check.weight = KV_TRY(stored_number(stored, "weight"));
  return check;
}

Result<GroupScore> GroupScore::from_json(const Json& stored) {
  GroupScore group;
  group.key = KV_TRY(stored_text(stored, "key"));
  group.label = KV_TRY(stored_text(stored, "label"));
  group.score = KV_TRY(stored_number(stored, "score"));
  group.weight = KV_TRY(stored_number(stored, "weight"));
  return group;
}

}  // namespace kelvarine::siteaudit
