/*
 * Turns check results into scores and converts scores and stored checks to and from JSON. Results
 * are tied to groups by key: group_score picks the results of one group, and both
 * audit_group_scores and audit_total_score build on it, so the total is made from the same rounded
 * figures that are listed.
 */
#include "siteaudit/scoring.h"

#include <cmath>

#include "support/json_record.h"

namespace kelvarine::siteaudit {

namespace {

// Indexed by the numeric value of CheckStatus, so the order must follow that enum: pass, warn,
// fail.
constexpr std::array<double, 3> kStatusFactor = {1.0, 0.5, 0.0};

}  // namespace

// The weights add up to 100, which audit_total_score relies on to stay within 0 to 100.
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
  // Guards the division below; checks whose weights sum to zero score 0 as well.
  if (!any || !(weights > 0)) return 0.0;
  for (const auto& r : results) {
    // With weights 10 passed, 10 warned and 5 failed, 15 of 25 is earned, which gives 60.0.
    if (r.group == group_key) earned += r.weight * kStatusFactor[static_cast<std::size_t>(r.status)];
  }
  return round_one_decimal(earned / weights * 100.0);
}

double audit_total_score(std::span<const CheckResult> results) {
  double sum = 0;
  // A crawler score of 80 adds 24 points, so with 100 in the other groups the total is 94. A group
  // without checks adds 0 and its weight is not shared out.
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

std::optional<CheckStatus> StoredCheck::status_kind() const {
  if (!status) return std::nullopt;
  return check_status_of(*status);
}

StoredCheck StoredCheck::from_json(const Json& stored) {
  return StoredCheck{stored_text(stored, "detail"),  stored_text(stored, "fix"),    stored_text(stored, "group"),
                     stored_text(stored, "id"),      stored_text(stored, "status"), stored_text(stored, "title"),
                     stored_number(stored, "weight")};
}

// Absent members are left out rather than written as null, so from_json reads them back as none.
OrderedJson StoredGroup::to_json() const {
  OrderedJson group = OrderedJson::object();
  if (key) group["key"] = *key;
  if (label) group["label"] = *label;
  if (score) group["score"] = *score;
  if (weight) group["weight"] = *weight;
  return group;
}

StoredGroup StoredGroup::from_json(const Json& stored) {
  return StoredGroup{stored_text(stored, "key"), stored_text(stored, "label"), stored_number(stored, "score"),
                     stored_number(stored, "weight")};
}

}  // namespace kelvarine::siteaudit
