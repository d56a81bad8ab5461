#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// What the AI platforms say about the brand, checked against its reference
// facts: the parser platform writes fact questions, every keyed platform
// answers them once in an ordinary probe, and the parser platform judges the
// answers.
namespace kelvarine::knowledge {

// The monthly budget in yuan: the stored text read strictly as a decimal
// number that is 0 or more; 20 when it is unset, unusable, negative or NaN.
double fact_check_budget(const std::optional<std::string>& stored);

// Refuses a probe whose estimate would take the month's spend beyond the budget.
Status check_fact_check_budget(double estimate, double spent, double budget);

// A value rounded half away from zero to 3 decimals.
double rounded_yuan(double value);

// The questions the parser platform wrote and what asking them would cost.
struct FactCheckPlan {
  double est_cost = 0;                 // yuan, 3 decimals
  std::vector<std::string> platforms;  // display names
  std::vector<std::string> questions;

  // {"estCost", "platforms", "questions"}.
  OrderedJson to_json() const;
};

// The judge's verdict on the platforms' answers.
struct FactCheckResult {
  int64_t correct_count = 0;
  double cost = 0;     // yuan, 3 decimals
  Json discrepancies;  // the judge's list as it wrote it, null without one
  std::size_t total_answers = 0;

  // {"correctCount", "cost", "discrepancies", "totalAnswers"}.
  OrderedJson to_json() const;
};

Result<FactCheckPlan> prepare_fact_check(const AppState& state, const std::string& project_id);

Result<FactCheckResult> run_fact_check(const AppState& state, const std::string& project_id,
                                       const std::vector<std::string>& questions);

}  // namespace kelvarine::knowledge
