#pragma once
#include <string>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::probe {
struct ProbeError;
}

// One web-search platform asked which sites carry content about the brand,
// with the distinct domains its answer cites.
namespace kelvarine::knowledge {

// The error's debug form: `RateLimited { retry_after: None }`, `Auth("…")`,
// `NotFound("…")`, `Http { status: 500, message: "…" }`, `Network("…")`.
std::string probe_error_debug(const probe::ProbeError& error);

// {"answer", "domains": [{"category", "domain"}] (at most 12), "provider", "providerName"}.
Result<Json> discover_brand_sources(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::knowledge
