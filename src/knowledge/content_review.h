#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// A draft article put before the parser platform: scored for how readily AI
// assistants would quote it, or rewritten along a list of fixes.
namespace kelvarine::knowledge {

// The review prompt for a draft (already cut).
std::string review_prompt(std::string_view draft);

// The rewrite prompt for the fixes and an article (already cut).
std::string rewrite_prompt(const std::vector<std::string>& fixes, std::string_view article);

// The model's verdict object, unchanged. Needs at least 100 characters after
// trimming; sends the first 4000.
Result<Json> review_content(const AppState& state, std::string_view text);

// A draft rewritten by the model.
struct RewrittenContent {
  std::string rewritten;  // the model's reply exactly as returned

  // {"rewritten"}.
  OrderedJson to_json() const;
};

// Needs at least 50 characters after trimming; sends the first 4000.
Result<RewrittenContent> rewrite_content(const AppState& state, std::string_view text,
                                         const std::vector<std::string>& fixes);

}  // namespace kelvarine::knowledge
