#pragma once
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// The parser platform's rating of how authoritative the most cited sources of
// a project are, stored per project under "source_authority:{id}".
namespace kelvarine::sources {

// The prompt that asks for the ratings of `domains` (repeats kept).
std::string authority_prompt(const std::vector<std::string>& domains);

// Rates the domains of the 15 most cited (platform, domain) pairs; the model's
// JSON is stored and returned unchanged.
Result<Json> score_source_authority(const AppState& state, const std::string& project_id);

// The stored rating; null when there is none or it is not JSON.
Result<Json> get_source_authority(database::DbPool& pool, const std::string& project_id);

}  // namespace kelvarine::sources
