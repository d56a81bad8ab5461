#pragma once
#include <array>
#include <span>
#include <string_view>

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

// [{"key", "label", "score", "weight"}] in group order.
Json audit_groups_json(std::span<const CheckGroup> groups, std::span<const CheckResult> results);

// [{"detail", "fix", "group", "id", "status", "title", "weight"}] in result order.
Json audit_checks_json(std::span<const CheckResult> results);

}  // namespace kelvarine::siteaudit
