#pragma once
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

// A value rounded half away from zero to 3 decimals; null when not finite.
Json rounded_yuan(double value);

// {"estCost", "platforms", "questions"}.
Result<Json> prepare_fact_check(const AppState& state, const std::string& project_id);

// {"correctCount", "cost", "discrepancies", "totalAnswers"}.
Result<Json> run_fact_check(const AppState& state, const std::string& project_id,
                            const std::vector<std::string>& questions);

}  // namespace kelvarine::knowledge
