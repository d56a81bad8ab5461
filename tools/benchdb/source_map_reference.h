#pragma once
#include <string>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::benchdb {

// The source map built step by step as its definition states it: the cited
// domains of the judged answers, then the weekly trend from a second read of
// every answer's citations with its own statement. Competitor sites are read
// as full addresses only. The lists whose order the definition leaves open
// come in the same order as the fast build's (providers and group rows by
// name within equal counts, competitors by name).
Result<Json> build_source_map_as_written(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::benchdb
