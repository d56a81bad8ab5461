#include "sources/competitor_sites.h"

#include <fmt/format.h>

#include <map>

#include "database/pool.h"
#include "sources/domains.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"

namespace kelvarine::sources {

std::optional<std::string> competitor_site_domain(std::string_view address) {
  if (auto domain = url::normalize_domain(address)) return domain;
  const std::string trimmed = text::trim(address);
  if (trimmed.empty() || trimmed.find("://") != std::string::npos) return std::nullopt;
  return url::normalize_domain("https://" + trimmed);
}

Status set_competitor_sites(database::DbPool& pool, const std::string& project_id, const Json& sites) {
  std::map<std::string, std::string> cleaned;
  for (const auto& [raw_name, address] : sites.items()) {
    const std::string name = text::trim(raw_name);
    const std::string site = address.is_string() ? address.get<std::string>() : std::string();
    if (name.empty() || text::trim(site).empty()) continue;
    auto domain = competitor_site_domain(site);
    if (!domain) return fail(fmt::format("无法识别竞品「{}」的官网地址「{}」，请填写域名或完整网址", name, site));
    cleaned[name] = std::move(*domain);
  }
  Json stored = Json::object();
  for (auto& [name, domain] : cleaned) stored[name] = std::move(domain);
  auto updated = pool.execute("UPDATE projects SET competitor_sites = ?, updated_at = ? WHERE id = ?",
                              dump_compact(stored), now_unix(), project_id);
  if (!updated) return fail(updated.error());
  return {};
}

Result<Json> get_competitor_sites(database::DbPool& pool, const std::string& project_id) {
  const auto sites = KV_TRY(load_competitor_sites(pool, project_id));
  Json out = Json::object();
  for (const auto& [name, domain] : sites) out[name] = domain;
  return out;
}

}  // namespace kelvarine::sources
