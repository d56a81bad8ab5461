/*
 * Has a model sort the cited domains that nothing else can place, and remembers its answers as
 * settings, one per domain under a common prefix. The caller loads the remembered answers first
 * and passes them in, so that only open domains are asked about. One call sends at most one
 * prompt; its reply is filtered down to known categories, stored and returned. Database errors
 * reach the caller, while a failed model call or a missing key gives an empty map.
 */
#include "sources/domain_classes.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "database/settings.h"
#include "probe/model_call.h"
#include "probe/provider_keys.h"
#include "support/http.h"
#include "support/text.h"

namespace kelvarine::sources {

namespace {

constexpr std::string_view kPrefix = "dclass:";
constexpr std::size_t kMaxDomainsPerCall = 20;
constexpr uint32_t kMaxTokens = 600;
constexpr double kTemperature = 0.2;

}  // namespace

Result<CategoryMap> load_domain_class_cache(database::DbPool& pool) {
  const auto rows = KV_TRY(database::list_settings_with_prefix(pool, kPrefix));
  CategoryMap cache;
  for (const auto& [key, value] : rows) {
    // The lookup underneath ignores letter case; only the exact prefix counts.
    if (!key.starts_with(kPrefix)) continue;
    // Lower-casing matches the form in which replies are stored; if two keys differ only in case,
    // the later row wins.
    cache[text::ascii_lower(std::string_view(key).substr(kPrefix.size()))] = value;
  }
  return cache;
}

// Drops the domains that already have an answer: those in the fixed table, those remembered, the
// project's own and its competitors'. The comparisons are exact, so the domains must be spelled as
// in the maps.
std::vector<TalliedDomain> domains_to_classify(const std::vector<TalliedDomain>& tally,
                                               const std::optional<std::string>& own_domain,
                                               const std::unordered_map<std::string, std::string>& competitor_domains,
                                               const CategoryMap& cached) {
  std::vector<TalliedDomain> open;
  for (const auto& entry : tally) {
    if (static_domain_category(entry.domain)) continue;
    if (cached.contains(entry.domain)) continue;
    if (own_domain && entry.domain == *own_domain) continue;
    if (competitor_domains.contains(entry.domain)) continue;
    open.push_back(entry);
  }
  std::sort(open.begin(), open.end(), [](const TalliedDomain& a, const TalliedDomain& b) {
    // Sorting before the cut spends the 20 places on the most cited domains; the name settles
    // ties, so the same tally gives the same prompt.
    return a.count != b.count ? a.count > b.count : a.domain < b.domain;
  });
  if (open.size() > kMaxDomainsPerCall) open.resize(kMaxDomainsPerCall);
  return open;
}

std::string classification_prompt(const std::vector<TalliedDomain>& domains) {
  std::vector<std::string_view> categories(SOURCE_CATEGORIES.begin(), SOURCE_CATEGORIES.end());
  std::vector<std::string_view> names;
  for (const auto& d : domains) names.push_back(d.domain);
  return "把以下网站域名按内容平台类型分类，只输出 JSON（不要多余文字），格式：{\"域名\": "
         "\"类别\"}。类别只能从这些里选：" +
         fmt::format("{}。域名列表：{}", fmt::join(categories, "、"), fmt::join(names, "、"));
}

// Keeps what can be used and drops the rest without an error: a reply with no JSON object gives an
// empty map, and a member with an unknown category is skipped alone.
CategoryMap read_classification_reply(std::string_view reply) {
  CategoryMap fresh;
  const auto open = reply.find('{');
  const auto close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return fresh;
  auto value = parse_json(reply.substr(open, close - open + 1));
  if (!value || !value->is_object()) return fresh;
  // Json keeps members in ascending byte order of their names.
  for (const auto& [name, category] : value->items()) {
    if (!category.is_string()) continue;
    // The temporary string may go at once, because the view that comes back points into the
    // constant category list.
    auto known = known_category(category.get<std::string>());
    if (!known) continue;
    // A model may repeat the storage prefix in a name. Left in, "dclass:a.com" would be stored
    // under "dclass:dclass:a.com" and load back as "dclass:a.com", which never matches the host.
    std::string_view domain = name;
    while (domain.starts_with(kPrefix)) domain.remove_prefix(kPrefix.size());
    // Names that differ only in case end up in one entry, and the later one wins: "A.com" sorts
    // before "a.com", so the value of "a.com" stays.
    fresh[text::ascii_lower(domain)] = std::string(*known);
  }
  return fresh;
}

Result<CategoryMap> classify_uncached_domains(const AppState& state, const std::vector<TalliedDomain>& tally,
                                              const std::optional<std::string>& own_domain,
                                              const std::unordered_map<std::string, std::string>& competitor_domains,
                                              const CategoryMap& cached) {
  const std::vector<TalliedDomain> asked = domains_to_classify(tally, own_domain, competitor_domains, cached);
  // Returns before any setting is read or model called when every domain is already placed.
  if (asked.empty()) return CategoryMap{};

  database::DbPool& pool = *state.pool;
  const probe::ProviderKeys keys = KV_TRY(probe::load_provider_keys(pool));
  const auto setting = KV_TRY(database::get_setting(pool, "parser_provider"));
  const auto platform = probe::resolve_parser_provider(keys, setting);
  // Having no platform or key to ask with is not an error; the domains simply stay without a fresh
  // category.
  if (!platform) return CategoryMap{};
  const auto key = keys.find(*platform);
  if (key == keys.end()) return CategoryMap{};

  const http::Client client(state.config->apply({}));
  auto answer = probe::chat_completion(client, *platform, text::trim(key->second.api_key), classification_prompt(asked),
                                       kMaxTokens, kTemperature);
  // A failed call is only logged, so the caller can still go on with the table and the remembered
  // categories.
  if (!answer) {
    spdlog::warn("[Sources] domain classification failed: {}", answer.error());
    return CategoryMap{};
  }
  // The call can succeed and still carry no text, hence the second test and the double dereference
  // below.
  if (!*answer) return CategoryMap{};

  CategoryMap fresh = read_classification_reply(**answer);
  for (const auto& [domain, category] : fresh) {
    // A lost write only means the domain is asked about again next time.
    if (auto saved = database::set_setting(pool, std::string(kPrefix) + domain, category); !saved)
      spdlog::warn("[Sources] could not remember the category of {}: {}", domain, saved.error());
  }
  return fresh;
}

}  // namespace kelvarine::sources
