#include "knowledge/citation_registry.h"

#include <unordered_map>

#include "database/pool.h"
#include "projects/projects.h"
#include "sources/categories.h"
#include "sources/domains.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::size_t kMaxRows = 500;

struct CitationRow {
  std::string url;
  std::string provider;
  int64_t created_at = 0;
  std::string content;
};

Result<std::vector<CitationRow>> query_citations(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT je.value, pr.provider, s.created_at, s.question_id, s.content FROM answer_snapshots s "
                        "JOIN probe_runs pr ON pr.id = s.run_id, json_each(s.citations) je WHERE pr.project_id = ? "
                        "ORDER BY s.created_at");
    database::bind_values(q, project_id);
    std::vector<CitationRow> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt64(),
                      q.getColumn(4).getString()});
    return rows;
  });
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> parse_name_list(std::string_view json_text) {
  const auto parsed = parse_json(json_text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> names;
  for (const Json& item : *parsed) {
    if (!item.is_string()) return {};
    if (std::string name = text::trim(item.get<std::string>()); !name.empty()) names.push_back(std::move(name));
  }
  return names;
}

Json classify_citation_domain(const AddressGroup& group, const std::optional<std::string>& own_domain,
                              const std::map<std::string, std::string>& competitor_domains) {
  const std::string domain = url::normalize_domain(group.url).value_or("");
  const auto competitor = competitor_domains.find(domain);
  const bool is_competitor = competitor != competitor_domains.end();
  Json row = Json::object();
  row["url"] = group.url;
  row["domain"] = domain;
  row["owner"] = own_domain && *own_domain == domain ? "own" : is_competitor ? "competitor" : "third";
  row["competitorName"] = is_competitor ? Json(competitor->second) : Json(nullptr);
  row["category"] = std::string(sources::static_domain_category(domain).value_or(sources::OTHER_CATEGORY));
  row["count"] = group.count;
  row["providers"] = group.providers;
  row["firstSeen"] = group.first_seen;
  row["lastSeen"] = group.last_seen;
  Json hits = Json::object();
  for (const auto& [name, n] : group.hits) hits[name] = n;
  row["brandHits"] = std::move(hits);
  return row;
}

Result<Json> get_citation_registry(database::DbPool& pool, const std::string& project_id,
                                   std::optional<int64_t> since_ts) {
  std::vector<CitationRow> rows = KV_TRY(query_citations(pool, project_id));
  if (since_ts && *since_ts > 0) std::erase_if(rows, [&](const CitationRow& r) { return r.created_at < *since_ts; });
  if (rows.empty()) return Json{{"empty", true}, {"items", Json::array()}};

  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::optional<std::string> own_domain = url::normalize_domain(profile.website);
  std::map<std::string, std::string> competitor_domains;
  if (auto sites = sources::load_competitor_sites(pool, project_id)) {
    for (const auto& [name, site] : *sites) {
      const std::string address =
          site.starts_with("http://") || site.starts_with("https://") ? site : "https://" + site;
      if (auto domain = url::normalize_domain(address)) competitor_domains[*domain] = name;
    }
  }

  const std::string brand = text::trim(profile.brand_name);
  std::vector<std::string> brand_terms;
  auto add_term = [&](std::string_view term) {
    if (std::string lowered = text::to_lower(term); !lowered.empty()) brand_terms.push_back(std::move(lowered));
  };
  add_term(brand);
  for (const auto& alias : parse_name_list(profile.aliases)) add_term(alias);
  if (text::char_count(brand) >= 4) add_term(text::cut_chars(brand, 3));
  std::vector<std::pair<std::string, std::string>> competitors;  // configured name, lower-cased
  for (auto& name : parse_name_list(profile.competitors)) {
    std::string lowered = text::to_lower(name);
    competitors.emplace_back(std::move(name), std::move(lowered));
  }

  std::vector<AddressGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  // Rows of one answer come together: lower-case its text once.
  const std::string* lowered_of = nullptr;
  std::string lowered;
  for (const CitationRow& row : rows) {
    auto [at, added] = index.try_emplace(row.url, groups.size());
    if (added) groups.push_back({row.url, {}, 0, row.created_at, row.created_at, {}});
    AddressGroup& group = groups[at->second];
    ++group.count;
    group.first_seen = std::min(group.first_seen, row.created_at);
    group.last_seen = std::max(group.last_seen, row.created_at);
    if (std::find(group.providers.begin(), group.providers.end(), row.provider) == group.providers.end())
      group.providers.push_back(row.provider);
    if (lowered_of == nullptr || *lowered_of != row.content) {
      lowered = text::to_lower(row.content);
      lowered_of = &row.content;
    }
    if (std::any_of(brand_terms.begin(), brand_terms.end(), [&](const auto& t) { return contains(lowered, t); }))
      ++group.hits["own"];
    for (const auto& [name, lower_name] : competitors)
      if (contains(lowered, lower_name)) ++group.hits[name];
  }

  std::vector<Json> items;
  items.reserve(groups.size());
  for (const auto& group : groups) items.push_back(classify_citation_domain(group, own_domain, competitor_domains));
  if (items.size() >= 2) sources::sort_by_count(items);
  const std::size_t total = items.size();
  if (items.size() > kMaxRows) items.resize(kMaxRows);
  return Json{{"empty", false}, {"items", std::move(items)}, {"totalUrls", total}};
}

}  // namespace kelvarine::knowledge
