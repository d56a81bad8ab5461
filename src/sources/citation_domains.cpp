#include "sources/citation_domains.h"

#include "sources/domains.h"

namespace kelvarine::sources {

void CitationDomainTally::add(std::string_view provider, std::string_view citations_json) {
  // "[]" is by far the most common list: nothing to read.
  if (citations_json == "[]") return;
  auto addresses = parse_string_array(citations_json);
  if (!addresses) return;
  for (const auto& address : *addresses) {
    auto known = domain_of_.find(address);
    if (known == domain_of_.end()) known = domain_of_.emplace(address, citation_domain(address)).first;
    if (!known->second) continue;
    auto key = std::make_pair(std::string(provider), *known->second);
    auto [it, inserted] = counts_.try_emplace(std::move(key), 0);
    if (inserted) order_.push_back(it->first);
    ++it->second;
  }
}

std::vector<DomainCount> CitationDomainTally::rows() const {
  std::vector<DomainCount> out;
  out.reserve(order_.size());
  for (const auto& key : order_) out.push_back({key.first, key.second, counts_.at(key)});
  return out;
}

std::vector<DomainCount> citation_domains_by_provider(SQLite::Database& db, std::string_view project_id) {
  SQLite::Statement query(db,
                          "SELECT pr.provider, s.citations FROM analysis_results a "
                          "JOIN answer_snapshots s ON s.id = a.snapshot_id "
                          "JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ?");
  database::bind_values(query, project_id);
  CitationDomainTally tally;
  while (query.executeStep()) {
    const auto provider = query.getColumn(0);
    const auto citations = query.getColumn(1);
    tally.add(std::string_view(provider.getText(), static_cast<std::size_t>(provider.getBytes())),
              std::string_view(citations.getText(), static_cast<std::size_t>(citations.getBytes())));
  }
  return tally.rows();
}

Result<std::vector<DomainCount>> citation_domains_by_provider(database::DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) { return citation_domains_by_provider(db, project_id); });
}

}  // namespace kelvarine::sources
