#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// The map of the sites the AI platforms cite for one project: other sites by
// category, the own site against the competitors' sites, the most cited
// domains, each platform's mix of categories and a weekly trend.
namespace kelvarine::sources {

// The week (Monday to Sunday, UTC) that holds a Unix time, named by its
// Monday as "%Y-%m-%d"; none outside the years 0 to 9999.
std::optional<std::string> utc_week_name(int64_t unix_seconds);

// {"empty": true} when no judged answer cites anything; otherwise {"empty",
// "totalCitations", "groups", "ownSite", "competitorSites", "topDomains",
// "providerCount", "providerMatrix", "trend"}. Domains outside the fixed site
// table are classified by the parser platform once and remembered. Every
// figure but the trend counts the citations of judged answers (once per
// judgement); the trend counts every stored answer's citations.
Result<Json> build_source_map(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::sources
