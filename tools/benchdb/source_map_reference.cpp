/*
 * Assembles a project's source map as one JSON object from several passes over its citations. Rows
 * per provider and domain are folded into a tally by domain, which feeds the category groups, the
 * own and competitor figures and the top list; the provider matrix goes back to the rows
 * themselves. The own domain and the competitor map are settled first, because classification and
 * the later steps depend on them. The weekly trend bypasses the tally and counts from the stored
 * citation lists.
 */
#include "source_map_reference.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "projects/projects.h"
#include "reference.h"
#include "sources/categories.h"
#include "sources/domain_classes.h"
#include "sources/domains.h"
#include "sources/source_map.h"
#include "support/url.h"

namespace kelvarine::benchdb {

// Requires state.pool to be set, as it is dereferenced at once. A project without rows gets only
// the empty flag, and the trend query is not run for it.
Result<Json> build_source_map_as_written(const AppState& state, const std::string& project_id) {
  database::DbPool& pool = *state.pool;
  const auto rows = KV_TRY(citation_domains_as_written(pool, project_id));
  if (rows.empty()) return Json{{"empty", true}};

  struct Entry {
    int64_t count = 0;
    std::vector<std::string> providers;
  };
  // The ordered map matters beyond lookup: its order by domain name is what the stable sort of the
  // top list falls back on for equal counts. A domain met under two providers with counts 3 and 2
  // becomes one entry with count 5 and both names.
  std::map<std::string, Entry> tally;
  int64_t total = 0;
  for (const auto& row : rows) {
    auto& entry = tally[row["domain"].get<std::string>()];
    entry.count += row["count"].get<int64_t>();
    const auto provider = row["provider"].get<std::string>();
    if (std::find(entry.providers.begin(), entry.providers.end(), provider) == entry.providers.end())
      entry.providers.push_back(provider);
    total += row["count"].get<int64_t>();
  }
  for (auto& [domain, entry] : tally) std::sort(entry.providers.begin(), entry.providers.end());
  // A fraction, not a percentage: 3 citations of 12 give 0.25. The guard avoids dividing by zero.
  const auto share = [&](int64_t c) { return total < 1 ? 0.0 : static_cast<double>(c) / static_cast<double>(total); };

  const auto profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::optional<std::string> own = url::normalize_domain(profile.website);
  std::unordered_map<std::string, std::string> competitors;
  for (const auto& [name, site] : KV_TRY(sources::load_competitor_sites(pool, project_id))) {
    auto domain = url::normalize_domain(site);
    if (!domain) continue;
    // When two competitors resolve to the same domain, the one read later replaces the earlier
    // name.
    competitors[*domain] = name;
  }

  std::vector<sources::TalliedDomain> tallied;
  for (const auto& [domain, entry] : tally) tallied.push_back({domain, entry.count});
  // The cache has to be loaded first because the fresh classes are worked out against it. Each
  // later lookup takes both.
  const auto cached = KV_TRY(sources::load_domain_class_cache(pool));
  const auto fresh = KV_TRY(sources::classify_uncached_domains(state, tallied, own, competitors, cached));

  // The keys are views that own no text, so whatever classify_domain returns a view of must
  // outlive this map.
  std::map<std::string_view, std::vector<Json>> lists;
  for (const auto& [domain, entry] : tally) {
    // Own and competitor domains are left out of the groups, so the group totals can add up to
    // less than totalCitations: with 10 citations, 3 of them own, the groups cover at most 7.
    if ((own && domain == *own) || competitors.contains(domain)) continue;
    lists[sources::classify_domain(cached, fresh, domain)].push_back(
        {{"domain", domain}, {"count", entry.count}, {"share", share(entry.count)}, {"providers", entry.providers}});
  }
  Json groups = Json::array();
  for (const auto category : sources::SOURCE_CATEGORIES) {
    auto it = lists.find(category);
    if (it == lists.end()) continue;
    auto list = it->second;
    sources::sort_by_count(list);
    // Summed before the list is cut to 12, so the total also covers the domains that are no longer
    // listed.
    int64_t sum = 0;
    for (const auto& r : list) sum += r["count"].get<int64_t>();
    if (list.size() > 12) list.resize(12);
    groups.push_back({{"category", category}, {"domains", list}, {"total", sum}});
  }

  // A site that was never cited still gets an entry, with 0 citations and no providers. Looking up
  // with find matters: operator[] would insert the domain into the tally, and the top list built
  // later could then show it with a zero count.
  const auto stat = [&](const std::string& domain) {
    const auto it = tally.find(domain);
    const int64_t c = it == tally.end() ? 0 : it->second.count;
    return Json{{"domain", domain},
                {"citations", c},
                {"share", share(c)},
                {"providers", it == tally.end() ? Json::array() : Json(it->second.providers)}};
  };
  Json own_site = own ? Json{{"domain", *own}, {"stat", stat(*own)}} : Json(nullptr);
  // The competitor map is unordered, so the pairs are sorted by name and then by domain to give a
  // fixed output order.
  std::vector<std::pair<std::string, std::string>> by_name;
  for (const auto& [domain, name] : competitors) by_name.emplace_back(name, domain);
  std::sort(by_name.begin(), by_name.end());
  Json competitor_sites = Json::array();
  for (const auto& [name, domain] : by_name) competitor_sites.push_back({{"name", name}, {"stat", stat(domain)}});

  std::vector<std::pair<std::string, Entry>> ranked(tally.begin(), tally.end());
  // Counts of a 5, b 7 and c 5 come out as b, a, c, ranked 1, 2 and 3; equal counts do not share a
  // rank.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  if (ranked.size() > 10) ranked.resize(10);
  Json top = Json::array();
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const auto& [domain, entry] = ranked[i];
    Json row = {{"rank", i + 1},
                {"domain", domain},
                {"count", entry.count},
                {"share", share(entry.count)},
                {"providers", entry.providers},
                {"owner", "third"},
                {"ownerName", nullptr}};
    // Own is tested first, so a domain that is also listed for a competitor counts as own. The
    // trend below uses the same precedence.
    if (own && domain == *own) {
      row["owner"] = "own";
    } else if (auto c = competitors.find(domain); c != competitors.end()) {
      row["owner"] = "comp";
      row["ownerName"] = c->second;
    }
    top.push_back(row);
  }

  std::map<std::string, int64_t> provider_totals;
  // Unlike the groups, this pass skips no domain, so own and competitor citations count towards
  // the provider totals.
  std::map<std::pair<std::string, std::string_view>, int64_t> provider_categories;
  for (const auto& row : rows) {
    const auto provider = row["provider"].get<std::string>();
    const int64_t c = row["count"].get<int64_t>();
    provider_totals[provider] += c;
    provider_categories[{provider, sources::classify_domain(cached, fresh, row["domain"].get<std::string>())}] += c;
  }
  std::vector<std::pair<std::string, int64_t>> providers(provider_totals.begin(), provider_totals.end());
  std::stable_sort(providers.begin(), providers.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  Json matrix = Json::array();
  for (const auto& [provider, sum] : providers) {
    Json categories = Json::array();
    for (const auto category : sources::SOURCE_CATEGORIES) {
      if (auto it = provider_categories.find({provider, category}); it != provider_categories.end())
        categories.push_back({{"category", category}, {"count", it->second}});
    }
    matrix.push_back({{"provider", provider}, {"total", sum}, {"categories", categories}});
  }

  // Maps each week name to the own count and the counts by competitor name.
  std::map<std::string, std::pair<int64_t, std::map<std::string, int64_t>>> weeks;
  KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT s.citations, s.created_at FROM answer_snapshots s JOIN probe_runs pr ON pr.id = "
                        "s.run_id WHERE pr.project_id = ?1 AND s.citations IS NOT NULL AND s.citations != '[]'");
    database::bind_values(q, project_id);
    while (q.executeStep()) {
      auto week = sources::utc_week_name(q.getColumn(1).getInt64());
      if (!week) continue;
      auto list = parse_json(q.getColumn(0).getString());
      if (!list || !list->is_array()) continue;
      // One element that is not a string discards the whole list: an address followed by the
      // number 5 counts nothing for that answer.
      if (!std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_string(); })) continue;
      for (const auto& e : *list) {
        auto domain = url::normalize_domain(e.get<std::string>());
        if (!domain) continue;
        // The week is created as soon as a citation yields a domain, even a third party's, so it
        // can appear with own 0 and no competitors. Weeks without such a citation are absent from
        // the trend rather than shown as zero.
        auto& w = weeks[*week];
        if (own && *domain == *own) {
          ++w.first;
        } else if (auto c = competitors.find(*domain); c != competitors.end()) {
          // Keyed by name, so two domains of one competitor add to the same counter.
          ++w.second[c->second];
        }
      }
    }
  }));
  Json trend = Json::array();
  for (const auto& [week, counts] : weeks)
    trend.push_back({{"week", week}, {"own", counts.first}, {"comps", counts.second}});

  return Json{{"empty", false},
              {"totalCitations", total},
              {"groups", groups},
              {"ownSite", own_site},
              {"competitorSites", competitor_sites},
              {"topDomains", top},
              {"providerCount", matrix.size()},
              {"providerMatrix", matrix},
              {"trend", trend}};
}

}  // namespace kelvarine::benchdb
