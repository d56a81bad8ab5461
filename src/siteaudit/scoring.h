#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "siteaudit/checks.h"
#include "support/json.h"

// Group and total scores of an audit on a 0–100 scale with one decimal, and
// the groups and checks arrays an audit stores.
namespace kelvarine::siteaudit {

struct CheckGroup {
  std::string_view key;
  std::string_view label;
  double weight;
};

// crawler 30, schema 25, content 20, citable 15, brand 10.
const std::array<CheckGroup, 5>& check_groups();

// Halves away from zero, applied to the value as computed.
double round_one_decimal(double value);

// pass 1, warn 0.5, fail 0, weighted by the checks' weights; 0 without checks.
double group_score(std::span<const CheckResult> results, std::string_view group_key);

// The group scores (already rounded) weighted by the group weights.
double audit_total_score(std::span<const CheckResult> results);

// One group's score in an audit.
struct GroupScore {
  std::string key;
  std::string label;
  double score = 0;
  double weight = 0;

  // {"key", "label", "score", "weight"}, as the audit answers and stores it.
  OrderedJson to_json() const;
};

// A group as an audit stored it (one element of groups_json), read back with
// the members `GroupScore::to_json` writes; a member that is missing or not
// of the type written is none, as in `StoredCheck`.
struct StoredGroup {
  std::optional<std::string> key;
  std::optional<std::string> label;
  std::optional<double> score;
  std::optional<double> weight;

  // The members present, under the names `GroupScore::to_json` writes.
  OrderedJson to_json() const;

  static StoredGroup from_json(const Json& stored);
};

// The score of every group, in group order.
std::vector<GroupScore> audit_group_scores(std::span<const CheckGroup> groups, std::span<const CheckResult> results);

}  // namespace kelvarine::siteaudit
