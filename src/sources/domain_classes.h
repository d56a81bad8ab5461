#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_state.h"
#include "sources/categories.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// Categories the parser platform gave for domains outside the fixed table,
// remembered for all projects under "dclass:{domain}".
namespace kelvarine::sources {

// Every remembered category, by lower-cased domain (the key prefix must be
// exactly "dclass:"; the value is taken unchanged).
Result<CategoryMap> load_domain_class_cache(database::DbPool& pool);

struct TalliedDomain {
  std::string domain;
  int64_t count = 0;
};

// The domains that the model is asked about: neither in the fixed table nor
// remembered, nor the own or a competitor's domain; the 20 most cited, highest
// count first (equal counts by domain).
std::vector<TalliedDomain> domains_to_classify(const std::vector<TalliedDomain>& tally,
                                               const std::optional<std::string>& own_domain,
                                               const std::unordered_map<std::string, std::string>& competitor_domains,
                                               const CategoryMap& cached);

// The prompt that asks for the categories of `domains`, in their order.
std::string classification_prompt(const std::vector<TalliedDomain>& domains);

// The usable categories of a reply: members of its JSON object whose value is
// exactly one of the seven category texts, keyed by the member name without
// leading "dclass:" and with ASCII letters lower-cased. Empty for anything else.
CategoryMap read_classification_reply(std::string_view reply);

// Asks the parser platform once about the domains of `domains_to_classify`
// and remembers every usable answer (a failed write is ignored). Without a
// parser platform, or when the model gives nothing usable, the result is
// empty; it fails only when the stored keys or the "parser_provider" setting
// cannot be read.
Result<CategoryMap> classify_uncached_domains(const AppState& state, const std::vector<TalliedDomain>& tally,
                                              const std::optional<std::string>& own_domain,
                                              const std::unordered_map<std::string, std::string>& competitor_domains,
                                              const CategoryMap& cached);

}  // namespace kelvarine::sources
