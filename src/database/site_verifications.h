#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/pool.h"
#include "support/result.h"

// The per-domain ownership record of a web site. Kept here, below the
// features, because project updates and the site audit both gate on it.
namespace kelvarine::database {

struct SiteVerification {
  std::string domain;
  std::string token;
  std::optional<int64_t> verified_at;  // set once a check succeeded; never cleared
  std::string scope_json;              // the crawl scope as stored
};

// The row of a domain (the `normalize_domain` form), none when there is none.
Result<std::optional<SiteVerification>> load_site_verification(DbPool& pool, std::string_view domain);

// The domain of `address` when its ownership has been verified; otherwise the
// text that tells the user how to verify it. The address needs its scheme.
Result<std::string> require_verified_domain(DbPool& pool, std::string_view address);

}  // namespace kelvarine::database
