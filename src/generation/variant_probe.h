#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// Asking one question in other words on every probe platform and telling
// whether the platforms' verdicts on the brand stay the same.
namespace kelvarine::generation {

// The number of rewrites to ask the parser model for: 3 by default, 1 to 5.
int64_t requested_variant_count(std::optional<int64_t> requested);

// The prompt that asks for `count` rewrites of the question.
std::string variant_prompt(int64_t count, std::string_view question);

// The questions to probe: the question, then the non-blank variants, all
// trimmed, without a text that repeats the one directly before it.
std::vector<std::string> variant_questions(std::string_view question, const std::vector<std::string>& variants);

// The monthly budget in yuan from its stored setting: 20 when missing or not
// a finite number of at least 0.
double budget_from_setting(const std::optional<std::string>& stored);

// Fails with the skip text when the estimate would take the month's spend
// over the budget (reaching it exactly is allowed).
Status check_budget(double estimate, double spent, double budget);

// Rounded half away from zero to a number of decimals.
double round_to(double value, int decimals);

struct VariantAnswer {
  std::string question;
  bool mentioned = false;
};

struct VariantPlatformResult {
  std::string platform;  // display name
  std::vector<VariantAnswer> answers;
};

// One answer of a platform: the question ("(原文)" for the asked one) and
// whether the brand was mentioned.
struct VariantDetail {
  bool mentioned = false;
  std::string question;

  // {"mentioned", "question"}.
  OrderedJson to_json() const;
};

// Whether a platform's answers all agree about the brand.
struct VariantVerdict {
  bool agreed = true;
  std::vector<VariantDetail> details;
  std::string platform;  // display name

  // {"agreed", "details", "platform"}.
  OrderedJson to_json() const;
};

struct VariantProbeOutcome {
  std::size_t agreed_count = 0;
  double agreement_pct = 0;  // one decimal
  double cost = 0;           // yuan, 3 decimals
  std::vector<VariantVerdict> results;
  std::size_t total_platforms = 0;
  std::size_t total_questions = 0;

  // {"agreedCount", "agreementPct", "cost", "results", "totalPlatforms", "totalQuestions"}.
  OrderedJson to_json() const;
};

// The plan shown before paying.
struct VariantPlan {
  double est_cost = 0;  // yuan, 3 decimals
  std::string original;
  std::vector<std::string> platforms;  // display names
  uint64_t total_questions = 0;
  std::vector<std::string> variants;

  // {"estCost", "original", "platforms", "totalQuestions", "variants"}.
  OrderedJson to_json() const;
};

// Per platform whether all its answers agree, and the share of platforms that agree.
VariantProbeOutcome variant_probe_result(const std::vector<VariantPlatformResult>& platforms,
                                         std::string_view asked_question, std::size_t total_questions, double cost);

// The model's rewrites of the question, the platforms that would be asked and
// the estimated cost.
Result<VariantPlan> prepare_variant_probe(const AppState& state, std::string_view question,
                                          std::optional<int64_t> variant_count);

// Asks the question and its variants once on every probe platform (within the
// monthly budget) and tells per platform whether the brand verdict stays the
// same across the answers of this probe.
Result<VariantProbeOutcome> run_variant_probe(const AppState& state, const std::string& project_id,
                                              std::string_view question, const std::vector<std::string>& variants);

}  // namespace kelvarine::generation
