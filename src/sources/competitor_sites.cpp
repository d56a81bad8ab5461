#include "sources/competitor_sites.h"

#include <map>

#include "database/pool.h"
#include "sources/domains.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"

namespace kelvarine::sources {

namespace {

// Whether the text starts with a scheme of its own ("tel:", "mailto:",
// "https:"), as opposed to a bare host with a port ("rival.com:8080"): a
// scheme name is a letter followed by letters, digits, "+", "-" or ".", and
// one with a dot in it is read as a host name, which is what users mean.
bool has_own_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto scheme = text.substr(0, colon);
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return scheme.find('.') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> competitor_site_domain(std::string_view address) {
  const std::string trimmed = text::trim(address);
  if (trimmed.empty()) return std::nullopt;
  // An address with a scheme names its host or none: "tel:12345" and
  // "mailto:a@b.com" are no web sites, whatever "https://" put before them
  // would make of them.
  if (has_own_scheme(trimmed) || trimmed.find("://") != std::string::npos) return url::normalize_domain(trimmed);
  return url::normalize_domain("https://" + trimmed);
}

Status set_competitor_sites(database::DbPool& pool, const std::string& project_id, const Json& sites) {
  std::map<std::string, std::string> cleaned;
  for (const auto& [raw_name, address] : sites.items()) {
    const std::string name = text::trim(raw_name);
    if (name.empty() || !address.is_string()) continue;
    // A member whose address names no site is left out without a word, like
    // one with a blank name: the rest of the set is still worth keeping.
    auto domain = competitor_site_domain(address.get<std::string>());
    if (!domain) continue;
    cleaned[name] = std::move(*domain);
  }
  Json stored = Json::object();
  for (auto& [name, domain] : cleaned) stored[name] = std::move(domain);
  auto updated = pool.execute("UPDATE projects SET competitor_sites = ?, updated_at = ? WHERE id = ?",
                              dump_compact(stored), now_unix(), project_id);
  if (!updated) return fail(updated.error());
  return {};
}

Result<std::map<std::string, std::string>> get_competitor_sites(database::DbPool& pool, const std::string& project_id) {
  const auto sites = KV_TRY(load_competitor_sites(pool, project_id));
  std::map<std::string, std::string> out;
  for (const auto& [name, domain] : sites) out[name] = domain;
  return out;
}

}  // namespace kelvarine::sources
