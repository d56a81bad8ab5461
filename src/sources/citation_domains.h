#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <span>
#include <vector>

#include "database/pool.h"
#include "support/result.h"

namespace kelvarine::sources {

// How often one platform's judged answers cite one domain.
struct DomainCount {
  std::string provider;
  std::string domain;
  int64_t count = 0;

  bool operator==(const DomainCount&) const = default;
};

// Counts cited domains per platform, one citation list at a time. Lists that
// are not arrays of texts add nothing; addresses without a usable domain are
// skipped. Each distinct host is parsed once per tally (see host_key), and
// counting an address of a host seen before allocates nothing.
class CitationDomainTally {
 public:
  CitationDomainTally();
  ~CitationDomainTally();
  CitationDomainTally(const CitationDomainTally&) = delete;
  CitationDomainTally& operator=(const CitationDomainTally&) = delete;

  void add(std::string_view provider, std::string_view citations_json);

  // The same in two steps, for a caller that learns how often a list counts
  // only after reading it: the domain numbers of one list (addresses without
  // a domain left out; valid until the next call), and counting such numbers
  // `times` times for one platform. `add(p, c)` is `count(p, domains_of(c), 1)`.
  std::span<const int> domains_of(std::string_view citations_json);
  void count(std::string_view provider, std::span<const int> domains, int64_t times);

  // One row per (platform, domain) pair, in the order first counted.
  std::vector<DomainCount> rows() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The domain of each row, in the rows' order, repeats included.
std::vector<std::string> clone_record_names(const std::vector<DomainCount>& rows);

// The cited domains of the project's judged answers of all rounds, counted
// per platform: one row per pair, in no defined order. Fails only with the
// database's own message.
Result<std::vector<DomainCount>> citation_domains_by_provider(database::DbPool& pool, std::string_view project_id);

// The same on a connection the caller holds (inside its read transaction).
std::vector<DomainCount> citation_domains_by_provider(SQLite::Database& db, std::string_view project_id);

}  // namespace kelvarine::sources
