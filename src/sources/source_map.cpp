/*
 * Builds a project's source map: which sites its answers cite, how much, by category, platform and
 * week. A scan inside one read transaction turns cited addresses into small integer indices, and
 * the later steps join providers, domains and competitors through those indices, so the order of
 * these vectors must not change after the scan. The domain figures weigh each citation by the
 * number of judgements of its answer, while the weekly trend counts stored answers once. Domains
 * are categorised after the scan, possibly with a model request, and the finished map is turned
 * into JSON separately.
 */
#include "sources/source_map.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "database/read_transaction.h"
#include "sources/categories.h"
#include "sources/competitor_sites.h"
#include "sources/domain_classes.h"
#include "sources/domains.h"
#include "support/url.h"

namespace kelvarine::sources {

namespace {

constexpr std::size_t kGroupRows = 12;
constexpr std::size_t kTopDomains = 10;
// Negative, so it cannot collide with a domain or competitor index.
constexpr int kNone = -1;

// Transparent hashing, so that addresses read as views need no copy to be looked up.
struct TextHash {
  using is_transparent = void;
  // Stored strings convert to a view here, so a key and a view of equal text get the same hash,
  // which the lookup by view depends on.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What one distinct cited address stands for.
struct Address {
  int domain = kNone;  // index into Scan::domains: the domain the citation figures count
  int owner = kNone;   // the trend's owner: kNone (no domain), kOther, kOwn or a competitor index
};
// Below zero like kNone, so `owner >= 0` is enough to recognise a competitor index.
constexpr int kOther = -2;
constexpr int kOwn = -3;

// Counts addresses in stored answers, however often an answer was judged.
struct Week {
  int64_t own = 0;
  std::vector<int64_t> comps;  // by competitor index
};

// Everything one build reads, from one state of the database.
struct Scan {
  // None when the project is unknown or its website gives no domain; no citation is then counted
  // as own.
  std::optional<std::string> own_domain;
  std::vector<std::pair<std::string, std::string>> competitors;  // (domain, name), by index
  std::unordered_map<std::string, int> competitor_index;         // domain → index

  // In order of first sight, including domains met only in answers without judgements, whose
  // totals stay 0.
  std::vector<std::string> domains;          // citation domains by index
  std::vector<std::string> providers;        // by index
  // Citations weighted by judgements. A row can be shorter than `domains`, because it grows only
  // when its provider cites a later domain; the absent tail means 0.
  std::vector<std::vector<int64_t>> counts;  // [provider][domain]
  std::map<int64_t, Week> weeks;             // by Monday (days since the epoch)
};

// Fills the tallies of a Scan, one answer per `add`. The own domain and the competitors must be
// complete before the first `add`, since owners are remembered per host and a week's competitor
// list is sized from them.
class Scanner {
 public:
  explicit Scanner(Scan& scan) : scan_(scan) {}

  // Adds one answer to both tallies. With 3 judgements and two cited pages of one competitor, the
  // domain tally grows by 6 and that competitor's week by 2. With no judgements only the trend
  // grows; with a time outside the supported years only the domain tally does. A citation list
  // that is not an array of texts adds nothing.
  void add(std::string_view provider, std::string_view citations, int64_t created_at, int64_t judgements) {
    if (citations == "[]") return;
    const std::optional<int64_t> monday = week_of(created_at);
    if (!judgements && !monday) return;
    const auto* addresses = reader_.read(citations);
    if (!addresses) return;
    std::vector<int64_t>* counts = judgements ? &provider_counts(provider) : nullptr;
    Week* week = nullptr;
    for (const std::string_view text : *addresses) {
      const Address address = lookup(text);
      if (counts && address.domain != kNone) {
        // The lookup may just have added this domain, so the row can end before its index. Growing
        // to the full domain list avoids a resize for each new index.
        if (counts->size() <= static_cast<std::size_t>(address.domain)) counts->resize(scan_.domains.size(), 0);
        (*counts)[address.domain] += judgements;
      }
      if (!monday || address.owner == kNone) continue;
      // The week is created at the first address that has an owner, kOther included. A week citing
      // nothing but third-party sites thus appears with zeros, while one without a usable address
      // does not appear.
      if (!week) {
        week = &scan_.weeks[*monday];
        week->comps.resize(scan_.competitors.size(), 0);
      }
      if (address.owner == kOwn) {
        ++week->own;
      } else if (address.owner >= 0) {
        ++week->comps[address.owner];
      }
    }
  }

  // Static, so that a week can be found without a Scan.
  static std::optional<int64_t> week_of(int64_t unix_seconds) {
    // Days 0000-01-01 and 9999-12-31 relative to the epoch.
    constexpr int64_t kFirstDay = -719528;
    constexpr int64_t kLastDay = 2932896;
    // Division truncates towards zero, so times before the epoch need one day less: -1 second
    // gives 0 - 1 = day -1, not day 0.
    const int64_t day = unix_seconds / 86400 - (unix_seconds % 86400 < 0 ? 1 : 0);
    // 1970-01-01 was a Thursday: three days after a Monday.
    const int64_t monday = day - (((day + 3) % 7) + 7) % 7;
    // Keeps the year within 0000 to 9999, which the four-digit week names need.
    if (monday < kFirstDay || monday > kLastDay) return std::nullopt;
    return monday;
  }

 private:
  // Remembered per host key: nearly every cited address is a page of its
  // own, but of a few thousand hosts.
  Address lookup(std::string_view text) {
    // The view ends with the current row, so the map stores its own copy of the key. Parsing the
    // key alone gives the same result as parsing the address. Addresses without a key are parsed
    // each time and not remembered.
    const auto key = host_key(text);
    if (!key) return parse(text);
    if (auto it = addresses_.find(*key); it != addresses_.end()) return it->second;
    return addresses_.emplace(std::string(*key), parse(*key)).first->second;
  }

  // Domain and owner come from two different normalisations, so either can be missing without the
  // other. The own domain is tested first: a competitor entered with the project's own domain does
  // not take its citations.
  Address parse(std::string_view text) {
    Address address;
    if (auto domain = citation_domain(text)) address.domain = domain_index(*domain);
    if (auto domain = url::normalize_domain(text)) {
      if (scan_.own_domain && *domain == *scan_.own_domain) {
        address.owner = kOwn;
      } else if (auto c = scan_.competitor_index.find(*domain); c != scan_.competitor_index.end()) {
        address.owner = c->second;
      } else {
        address.owner = kOther;
      }
    }
    return address;
  }

  int domain_index(const std::string& domain) {
    // The new index is the list's size before the push, which keeps `domain_ids_` and
    // `scan_.domains` in step.
    auto [it, inserted] = domain_ids_.try_emplace(domain, static_cast<int>(scan_.domains.size()));
    if (inserted) scan_.domains.push_back(domain);
    return it->second;
  }

  // The reference holds until another provider is added, because that may move the rows; `add`
  // asks for it once per answer. Consecutive answers of one provider skip the search.
  std::vector<int64_t>& provider_counts(std::string_view provider) {
    if (last_provider_ && scan_.providers[*last_provider_] == provider) return scan_.counts[*last_provider_];
    auto it = std::find(scan_.providers.begin(), scan_.providers.end(), provider);
    if (it == scan_.providers.end()) {
      scan_.providers.emplace_back(provider);
      scan_.counts.emplace_back();
      it = scan_.providers.end() - 1;
    }
    last_provider_ = static_cast<std::size_t>(it - scan_.providers.begin());
    return scan_.counts[*last_provider_];
  }

  Scan& scan_;
  StringArrayReader reader_;
  std::unordered_map<std::string, Address, TextHash, std::equal_to<>> addresses_;
  std::unordered_map<std::string, int> domain_ids_;
  // An index rather than a pointer, as the vectors may reallocate when they grow.
  std::optional<std::size_t> last_provider_;
};

// Views SQLite's own memory, valid until the statement steps on. The braces fix the order: the
// text is fetched first, so the byte count belongs to that text form.
std::string_view column_text(const SQLite::Column& column) {
  return {column.getText(), static_cast<std::size_t>(column.getBytes())};
}

// One pass over the project's answers with citations reads both the judged
// citations (once per judgement, as the citation figures count them) and the
// trend (every stored answer).
Scan scan_project(SQLite::Database& db, const std::string& project_id) {
  Scan scan;
  {
    SQLite::Statement q(db, "SELECT website, competitor_sites FROM projects WHERE id = ?");
    database::bind_values(q, project_id);
    if (q.executeStep()) {
      const std::string website = q.getColumn(0).getString();
      scan.own_domain = url::normalize_domain(website);
      // Stored sites are domains, which are bare hosts: read them as such.
      for (const auto& [name, site] : parse_competitor_sites(q.getColumn(1).getString())) {
        auto domain = competitor_site_domain(site);
        if (!domain) continue;
        // Names sharing a domain share one index, and the last name wins. Sites arrive in name
        // order, so "Acme" and "Zeta" on the same domain become one competitor called "Zeta".
        auto [it, inserted] = scan.competitor_index.try_emplace(*domain, static_cast<int>(scan.competitors.size()));
        if (inserted) {
          scan.competitors.emplace_back(*domain, name);
        } else {
          scan.competitors[it->second].second = name;
        }
      }
    }
  }
  // The judgements are counted in a subquery because a join would repeat an answer per judgement,
  // inflating the trend, and would drop answers without any.
  SQLite::Statement q(db,
                      "SELECT pr.provider, s.citations, s.created_at, "
                      "(SELECT COUNT(*) FROM analysis_results a WHERE a.snapshot_id = s.id) "
                      "FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id "
                      "WHERE pr.project_id = ?1 AND s.citations IS NOT NULL AND s.citations != '[]'");
  database::bind_values(q, project_id);
  Scanner scanner(scan);
  while (q.executeStep()) {
    // Both views die at the next step; the scanner copies what it keeps.
    scanner.add(column_text(q.getColumn(0)), column_text(q.getColumn(1)), q.getColumn(2).getInt64(),
                q.getColumn(3).getInt64());
  }
  return scan;
}

// Turns a day number into its date: 4 gives "1970-01-05".
std::string week_name(int64_t monday) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{monday}}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// One domain over all providers, with the names of those that cite it.
struct DomainTotal {
  int64_t count = 0;
  std::vector<std::string> providers;
};

}  // namespace

// Uses the scanner's own week rule, so the names match those in the trend.
std::optional<std::string> utc_week_name(int64_t unix_seconds) {
  auto monday = Scanner::week_of(unix_seconds);
  if (!monday) return std::nullopt;
  return week_name(*monday);
}

Result<SourceMap> build_source_map(const AppState& state, const std::string& project_id) {
  database::DbPool& pool = *state.pool;
  Scan scan =
      KV_TRY(database::with_read_transaction(pool, [&](SQLite::Database& db) { return scan_project(db, project_id); }));

  // The domain tally over all platforms; providers in id order.
  std::vector<DomainTotal> totals(scan.domains.size());
  int64_t total = 0;
  bool any = false;
  std::vector<std::size_t> provider_order(scan.providers.size());
  for (std::size_t p = 0; p < provider_order.size(); ++p) provider_order[p] = p;
  // Sorts indices instead of names, since the names' positions also address `scan.counts`.
  // Visiting providers in this order leaves each domain's provider list sorted and free of
  // duplicates.
  std::sort(provider_order.begin(), provider_order.end(),
            [&](std::size_t a, std::size_t b) { return scan.providers[a] < scan.providers[b]; });
  for (std::size_t p : provider_order) {
    const auto& counts = scan.counts[p];
    for (std::size_t d = 0; d < counts.size(); ++d) {
      // A zero is just padding from a resize; without this check the provider would be listed for
      // a domain it did not cite.
      if (!counts[d]) continue;
      any = true;
      totals[d].count += counts[d];
      totals[d].providers.push_back(scan.providers[p]);
      total += counts[d];
    }
  }
  SourceMap map;
  // Leaves before classification, so a project without judged citations causes no model request.
  // Its weeks are not reported either.
  if (!any) return map;
  map.empty = false;
  map.total_citations = total;

  // A share of all counted citations, own and competitor sites included: 30 of 120 gives 0.25. The
  // shares within the groups therefore need not add up to 1.
  const auto share = [&](int64_t c) { return total < 1 ? 0.0 : static_cast<double>(c) / static_cast<double>(total); };
  std::unordered_map<std::string, std::size_t> domain_index;
  std::vector<TalliedDomain> tally;
  for (std::size_t d = 0; d < scan.domains.size(); ++d) {
    // Domains known only from unjudged answers stop here, so they are neither classified nor
    // listed.
    if (!totals[d].count) continue;
    domain_index.emplace(scan.domains[d], d);
    tally.push_back({scan.domains[d], totals[d].count});
  }
  std::unordered_map<std::string, std::string> competitor_domains;
  for (const auto& [domain, name] : scan.competitors) competitor_domains.emplace(domain, name);

  const CategoryMap cached = KV_TRY(load_domain_class_cache(pool));
  const CategoryMap fresh =
      KV_TRY(classify_uncached_domains(state, tally, scan.own_domain, competitor_domains, cached));
  // Holds views, so `cached` and `fresh` must outlive it. Domains outside the tally keep an empty
  // view, which is not read below because their counts are 0.
  std::vector<std::string_view> category_of(scan.domains.size());
  for (const auto& entry : tally)
    category_of[domain_index.at(entry.domain)] = classify_domain(cached, fresh, entry.domain);

  const auto domain_stat = [&](const std::string& domain) {
    const auto it = domain_index.find(domain);
    // An own or competitor domain that nobody cited still gets a row, with zeros.
    if (it == domain_index.end()) return DomainStat{domain, 0, share(0), {}};
    const DomainTotal& t = totals[it->second];
    return DomainStat{domain, t.count, share(t.count), t.providers};
  };
  const auto is_own = [&](const std::string& d) { return scan.own_domain && d == *scan.own_domain; };

  // Other sites by category, ordered by domain before the stable count order.
  std::vector<const TalliedDomain*> by_domain;
  // These point into `tally`, which must not grow from here on.
  for (const auto& entry : tally) by_domain.push_back(&entry);
  std::sort(by_domain.begin(), by_domain.end(),
            [](const TalliedDomain* a, const TalliedDomain* b) { return a->domain < b->domain; });
  std::map<std::string_view, std::vector<GroupDomain>> lists;
  for (const auto* entry : by_domain) {
    if (is_own(entry->domain) || competitor_domains.contains(entry->domain)) continue;
    const std::size_t d = domain_index.at(entry->domain);
    lists[category_of[d]].push_back({entry->domain, entry->count, share(entry->count), totals[d].providers});
  }
  // Following the fixed list gives the groups a stable order; categories without domains are left
  // out.
  for (const auto category : SOURCE_CATEGORIES) {
    auto it = lists.find(category);
    if (it == lists.end()) continue;
    auto& rows = it->second;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GroupDomain& a, const GroupDomain& b) { return a.count > b.count; });
    // Summed before the cut: with 15 domains in a category, 12 are listed but the total covers all
    // 15.
    int64_t category_total = 0;
    for (const auto& row : rows) category_total += row.count;
    if (rows.size() > kGroupRows) rows.resize(kGroupRows);
    map.groups.push_back({std::string(category), std::move(rows), category_total});
  }

  if (scan.own_domain) map.own_site = OwnSite{*scan.own_domain, domain_stat(*scan.own_domain)};
  for (const auto& [domain, name] : scan.competitors) map.competitor_sites.push_back({name, domain_stat(domain)});

  // Starts from domain order, so ties rank alphabetically: a.com 5, b.com 5, c.com 9 become c, a,
  // b, with ranks 1, 2, 3. Own and competitor sites compete here too.
  std::vector<const TalliedDomain*> ranked = by_domain;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const TalliedDomain* a, const TalliedDomain* b) { return a->count > b->count; });
  if (ranked.size() > kTopDomains) ranked.resize(kTopDomains);
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const auto& entry = *ranked[i];
    TopDomain row{static_cast<int64_t>(i + 1), entry.domain, entry.count, share(entry.count),
                  totals[domain_index.at(entry.domain)].providers};
    if (is_own(entry.domain)) {
      row.owner = SiteOwner::Own;
    } else if (auto c = competitor_domains.find(entry.domain); c != competitor_domains.end()) {
      row.owner = SiteOwner::Competitor;
      row.owner_name = c->second;
    }
    map.top_domains.push_back(std::move(row));
  }

  // Own and competitor domains are classified like every other domain here.
  struct ProviderRow {
    std::string provider;
    int64_t total = 0;
    std::map<std::string_view, int64_t> by_category;
  };
  std::vector<ProviderRow> matrix_rows;
  for (std::size_t p = 0; p < scan.providers.size(); ++p) {
    ProviderRow row{scan.providers[p], 0, {}};
    const auto& counts = scan.counts[p];
    for (std::size_t d = 0; d < counts.size(); ++d) {
      if (!counts[d]) continue;
      row.total += counts[d];
      row.by_category[category_of[d]] += counts[d];
    }
    // A provider whose judged answers held no usable domain has a row without counts, and is
    // dropped here.
    if (row.total) matrix_rows.push_back(std::move(row));
  }
  std::sort(matrix_rows.begin(), matrix_rows.end(), [](const ProviderRow& a, const ProviderRow& b) {
    // The name settles equal totals, which keeps the order the same between builds.
    return a.total != b.total ? a.total > b.total : a.provider < b.provider;
  });
  for (const auto& row : matrix_rows) {
    ProviderCategories entry{row.provider, row.total, {}};
    for (const auto category : SOURCE_CATEGORIES) {
      if (auto it = row.by_category.find(category); it != row.by_category.end())
        entry.categories.push_back({std::string(category), it->second});
    }
    map.provider_matrix.push_back(std::move(entry));
  }

  // The map is ordered by Monday, so the trend runs from oldest to newest. Weeks missing from the
  // scan are not filled in.
  for (const auto& [monday, week] : scan.weeks) {
    WeekCitations entry{week_name(monday), week.own, {}};
    for (std::size_t c = 0; c < week.comps.size(); ++c) {
      // Competitors without citations are omitted, so a reader must take a missing name as 0. Each
      // name belongs to a single index, so nothing is overwritten.
      if (week.comps[c]) entry.competitors[scan.competitors[c].second] = week.comps[c];
    }
    map.trend.push_back(std::move(entry));
  }
  return map;
}

Json DomainStat::to_json() const {
  // The count is called "citations" here, but "count" in the group and top domain rows.
  return Json{{"domain", domain}, {"citations", citations}, {"share", share}, {"providers", providers}};
}

namespace {

std::string_view owner_text(SiteOwner owner) {
  switch (owner) {
    case SiteOwner::Own: return "own";
    case SiteOwner::Competitor: return "comp";
    case SiteOwner::Third: break;
  }
  // Also reached by a value outside the enumeration.
  return "third";
}

}  // namespace

Json SourceMap::to_json() const {
  // An empty map has no other member, so readers must test "empty" before using the rest.
  if (empty) return Json{{"empty", true}};
  Json groups_json = Json::array();
  for (const auto& group : groups) {
    Json domains = Json::array();
    for (const auto& d : group.domains) {
      domains.push_back(Json{{"domain", d.domain}, {"count", d.count}, {"share", d.share}, {"providers", d.providers}});
    }
    groups_json.push_back(Json{{"category", group.category}, {"domains", std::move(domains)}, {"total", group.total}});
  }
  // Stays null when the project has no own domain; an own domain without citations gives an object
  // with zeros instead.
  Json own_site_json = nullptr;
  if (own_site) own_site_json = Json{{"domain", own_site->domain}, {"stat", own_site->stat.to_json()}};
  Json competitor_sites_json = Json::array();
  for (const auto& site : competitor_sites)
    competitor_sites_json.push_back(Json{{"name", site.name}, {"stat", site.stat.to_json()}});
  Json top = Json::array();
  for (const auto& row : top_domains) {
    top.push_back(Json{{"rank", row.rank},
                       {"domain", row.domain},
                       {"count", row.count},
                       {"share", row.share},
                       {"providers", row.providers},
                       {"owner", owner_text(row.owner)},
                       {"ownerName", row.owner == SiteOwner::Competitor ? Json(row.owner_name) : Json(nullptr)}});
  }
  Json matrix = Json::array();
  for (const auto& row : provider_matrix) {
    Json categories = Json::array();
    for (const auto& c : row.categories) categories.push_back(Json{{"category", c.category}, {"count", c.count}});
    matrix.push_back(Json{{"provider", row.provider}, {"total", row.total}, {"categories", std::move(categories)}});
  }
  Json trend_json = Json::array();
  for (const auto& week : trend) {
    trend_json.push_back(Json{{"week", week.week}, {"own", week.own}, {"comps", Json(week.competitors)}});
  }
  Json out = Json::object();
  out["empty"] = false;
  out["totalCitations"] = total_citations;
  out["groups"] = std::move(groups_json);
  out["ownSite"] = std::move(own_site_json);
  out["competitorSites"] = std::move(competitor_sites_json);
  out["topDomains"] = std::move(top);
  // Counts the matrix rows, so providers without a counted citation are not included.
  out["providerCount"] = provider_matrix.size();
  out["providerMatrix"] = std::move(matrix);
  out["trend"] = std::move(trend_json);
  return out;
}

}  // namespace kelvarine::sources
