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

// The model's rating exactly as parsed: any JSON value, nothing added or
// checked (it asks for {"scores": [{"domain", "authority", "reason"}]}).
struct SourceAuthority {
  Json rating;  // null for a project never rated, or a stored text that is not JSON

  Json to_json() const { return rating; }
};

// The prompt that asks for the ratings of `domains` (repeats kept).
std::string authority_prompt(const std::vector<std::string>& domains);

// Rates the domains of the 15 most cited (platform, domain) pairs; the model's
// JSON is stored and returned unchanged.
Result<SourceAuthority> score_source_authority(const AppState& state, const std::string& project_id);

// The stored rating, read back as stored.
Result<SourceAuthority> get_source_authority(database::DbPool& pool, const std::string& project_id);

}  // namespace kelvarine::sources
