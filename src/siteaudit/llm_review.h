#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "siteaudit/fetcher.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::database {
class DbPool;
}

// The parser model's review of how quotable a site's home page text is.
namespace kelvarine::siteaudit {

struct AiReview {
  int64_t score = 0;                   // 0..100
  std::vector<std::string> strengths;  // at most 3, as the model wrote them
  std::vector<std::string> fixes;      // at most 5, as the model wrote them

  // {"fixes", "score", "strengths"}, as the audit answers and stores it.
  OrderedJson to_json() const;
};

// The review prompt for a brand and the home page excerpt.
std::string review_prompt(std::string_view brand, std::string_view excerpt);

// The review in a model reply (the object from its first "{" to its last
// "}"): none unless the score is a whole number from 0 to 100 and there is at
// least one strength or fix.
std::optional<AiReview> parse_ai_review(std::string_view reply);

// Asks the parser platform to review the home page. Fails only when the keys
// or the parser setting cannot be read; every other problem (no platform, a
// failed call, an unusable reply) means no review. A cancelled `cancel`
// aborts the call in flight, which leaves no review either.
Result<std::optional<AiReview>> run_ai_review(database::DbPool& pool, const AppConfig& config,
                                              const SiteSnapshot& snapshot, std::string_view brand,
                                              const CancelToken* cancel = nullptr);

}  // namespace kelvarine::siteaudit
