#pragma once
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// The map of the sites the AI platforms cite for one project: other sites by
// category, the own site against the competitors' sites, the most cited
// domains, each platform's mix of categories and a weekly trend.
namespace kelvarine::sources {

// The week (Monday to Sunday, UTC) that holds a Unix time, named by its
// Monday as "%Y-%m-%d"; none outside the years 0 to 9999.
std::optional<std::string> utc_week_name(int64_t unix_seconds);

// A domain's citations over all platforms.
struct DomainStat {
  std::string domain;
  int64_t citations = 0;
  double share = 0;                    // of all citations
  std::vector<std::string> providers;  // the platforms citing it, in id order

  Json to_json() const;
};

// A cited domain of some category that is neither the own nor a competitor's site.
struct GroupDomain {
  std::string domain;
  int64_t count = 0;
  double share = 0;
  std::vector<std::string> providers;
};

struct SourceGroup {
  std::string category;
  std::vector<GroupDomain> domains;  // the most cited first, at most 12
  int64_t total = 0;                 // over every domain of the category
};

struct OwnSite {
  std::string domain;
  DomainStat stat;
};

struct CompetitorSite {
  std::string name;
  DomainStat stat;
};

// Who a top domain belongs to.
enum class SiteOwner { Own, Competitor, Third };

struct TopDomain {
  int64_t rank = 0;  // from 1
  std::string domain;
  int64_t count = 0;
  double share = 0;
  std::vector<std::string> providers;
  SiteOwner owner = SiteOwner::Third;
  std::string owner_name;  // the competitor's name, for a competitor's site
};

struct CategoryCount {
  std::string category;
  int64_t count = 0;
};

struct ProviderCategories {
  std::string provider;
  int64_t total = 0;
  std::vector<CategoryCount> categories;  // in the fixed category order
};

// Citations of the own and the competitors' sites in one week.
struct WeekCitations {
  std::string week;  // its Monday, "%Y-%m-%d"
  int64_t own = 0;
  std::map<std::string, int64_t> competitors;  // by competitor name, only those cited
};

struct SourceMap {
  bool empty = true;  // no judged answer cites anything: nothing else holds
  int64_t total_citations = 0;
  std::vector<SourceGroup> groups;  // in the fixed category order
  std::optional<OwnSite> own_site;  // none without a usable web site
  std::vector<CompetitorSite> competitor_sites;
  std::vector<TopDomain> top_domains;  // at most 10
  std::vector<ProviderCategories> provider_matrix;
  std::vector<WeekCitations> trend;

  // The source-map answer: {"empty": true}, or {"competitorSites", "empty",
  // "groups", "ownSite", "providerCount", "providerMatrix", "topDomains",
  // "totalCitations", "trend"}.
  Json to_json() const;
};

// The map of the project's cited sites. Domains outside the fixed site
// table are classified by the parser platform once and remembered. Every
// figure but the trend counts the citations of judged answers (once per
// judgement); the trend counts every stored answer's citations.
Result<SourceMap> build_source_map(const AppState& state, const std::string& project_id);

}  // namespace kelvarine::sources
