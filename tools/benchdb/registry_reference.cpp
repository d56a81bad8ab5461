/*
 * Builds a project's citation registry from one joined read, and counts that read's rows on their
 * own. The build narrows the rows by time, derives search terms from the project profile, and
 * folds the rows into one group per address with counts, times, providers and name hits. Only
 * whole groups go to the classifier, so sorting and cutting come last.
 */
#include "registry_reference.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "knowledge/citation_registry.h"
#include "projects/projects.h"
#include "sources/domains.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::benchdb {

namespace {

// json_each gives one row per array element, so an answer with three citations yields three rows
// with the same content, and one with a NULL or empty list yields none. The time order decides the
// order in which groups and their providers are first met.
constexpr const char* kStatement =
    "SELECT je.value, pr.provider, s.created_at, s.question_id, s.content FROM answer_snapshots s "
    "JOIN probe_runs pr ON pr.id = s.run_id, json_each(s.citations) je WHERE pr.project_id = ? "
    "ORDER BY s.created_at";

struct Row {
  std::string url;
  std::string provider;
  int64_t created_at = 0;
  std::string question_id;
  std::string content;
};

// Columns are read by position, so the select list and the fields of Row must keep the same order.
Result<std::vector<Row>> read_rows(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, kStatement);
    database::bind_values(q, project_id);
    std::vector<Row> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt64(),
                      q.getColumn(3).getString(), q.getColumn(4).getString()});
    return rows;
  });
}

}  // namespace

// Counts citations, not distinct addresses, and applies no time limit: an address cited by two
// answers counts twice.
Result<int64_t> citation_registry_rows_as_written(database::DbPool& pool, const std::string& project_id) {
  const auto rows = KV_TRY(read_rows(pool, project_id));
  return static_cast<int64_t>(rows.size());
}

Result<Json> citation_registry_as_written(database::DbPool& pool, const std::string& project_id,
                                          std::optional<int64_t> since_ts) {
  std::vector<Row> rows = KV_TRY(read_rows(pool, project_id));
  // A missing, zero or negative bound keeps every row. The bound is inclusive: with 100, a row at
  // 100 stays and one at 99 goes. Filtering before grouping keeps counts, times and providers
  // within the window.
  if (since_ts && *since_ts > 0) std::erase_if(rows, [&](const Row& r) { return r.created_at < *since_ts; });
  if (rows.empty()) return Json{{"empty", true}, {"items", Json::array()}};

  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::optional<std::string> own_domain = url::normalize_domain(profile.website);
  std::map<std::string, std::string> competitor_domains;
  // If the sites cannot be loaded, the map stays empty and the build goes on, whereas a failed
  // profile load ends it.
  if (auto sites = sources::load_competitor_sites(pool, project_id)) {
    for (const auto& [name, site] : *sites) {
      const std::string address =
          site.starts_with("http://") || site.starts_with("https://") ? site : "https://" + site;
      if (auto domain = url::normalize_domain(address)) competitor_domains[*domain] = name;
    }
  }
  const std::string brand = text::trim(profile.brand_name);
  std::vector<std::string> terms;
  // Empty terms are dropped because an empty string is found in every text and would make each row
  // an own hit.
  const auto add_term = [&](std::string_view term) {
    if (std::string lowered = text::to_lower(term); !lowered.empty()) terms.push_back(std::move(lowered));
  };
  add_term(brand);
  for (const auto& alias : knowledge::parse_name_list(profile.aliases)) add_term(alias);
  if (text::char_count(brand) >= 4) add_term(text::cut_chars(brand, 3));
  std::vector<std::pair<std::string, std::string>> competitors;
  for (auto& name : knowledge::parse_name_list(profile.competitors)) {
    std::string lowered = text::to_lower(name);
    competitors.emplace_back(std::move(name), std::move(lowered));
  }

  std::vector<knowledge::AddressGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const Row& row : rows) {
    // The map holds positions, not pointers, since groups may reallocate as it grows. Addresses
    // must match exactly to share a group.
    auto [at, added] = index.try_emplace(row.url, groups.size());
    if (added) groups.push_back({row.url, {}, 0, row.created_at, row.created_at, {}});
    auto& group = groups[at->second];
    ++group.count;
    group.first_seen = std::min(group.first_seen, row.created_at);
    group.last_seen = std::max(group.last_seen, row.created_at);
    if (std::find(group.providers.begin(), group.providers.end(), row.provider) == group.providers.end())
      group.providers.push_back(row.provider);
    const std::string lowered = text::to_lower(row.content);
    // Several matching terms still add one own hit per row, while each competitor found adds to
    // its own counter.
    if (std::any_of(terms.begin(), terms.end(), [&](const auto& t) { return lowered.find(t) != std::string::npos; }))
      ++group.hits["own"];
    for (const auto& [name, lower_name] : competitors)
      if (lowered.find(lower_name) != std::string::npos) ++group.hits[name];
  }
  std::vector<Json> items;
  for (const auto& group : groups)
    items.push_back(Json::parse(
        dump_compact(knowledge::classify_citation_domain(group, own_domain, competitor_domains).to_json())));
  if (items.size() >= 2) sources::sort_by_count(items);
  // Taken before the cut: 620 addresses give 500 items and a totalUrls of 620.
  const std::size_t total = items.size();
  if (items.size() > 500) items.resize(500);
  return Json{{"empty", false}, {"items", std::move(items)}, {"totalUrls", total}};
}

}  // namespace kelvarine::benchdb
