#pragma once
#include <string>
#include <vector>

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

// A cited domain with its source category.
struct SourceDomain {
  std::string category;
  std::string domain;

  // {"category", "domain"}.
  OrderedJson to_json() const;
};

struct BrandSources {
  std::string answer;
  std::vector<SourceDomain> domains;  // at most 12, in order of first citation
  std::string provider;
  std::string provider_name;

  // {"answer", "domains", "provider", "providerName"}.
  OrderedJson to_json() const;
};

Result<BrandSources> discover_brand_sources(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::knowledge
