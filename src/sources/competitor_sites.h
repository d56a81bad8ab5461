#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// The competitors' official web sites of a project, kept as domains.
namespace kelvarine::sources {

// The domain of a competitor site as typed or stored: a full address, or a
// bare host ("rival.com", "www.rival.com/path", "rival.com:8080") read as if
// "https://" stood before it, since that is how users type sites and how they
// are stored. An address with a scheme of its own gives its host or nothing:
// "tel:12345" or "mailto:a@b.com" give none. None when no domain results.
std::optional<std::string> competitor_site_domain(std::string_view address);

// Replaces the project's competitor sites with `sites` (competitor name →
// address), each name trimmed and each address reduced to its domain. A
// member with a blank name, or whose address yields no domain, is left out
// silently; the others are stored.
Status set_competitor_sites(database::DbPool& pool, const std::string& project_id, const Json& sites);

// The stored competitor sites (name → domain); empty for an unknown project
// or an unreadable stored value.
Result<std::map<std::string, std::string>> get_competitor_sites(database::DbPool& pool, const std::string& project_id);

}  // namespace kelvarine::sources
