#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

// One site audit from the verification gate to the stored row, and the
// stored audits as other subsystems read them back.
namespace kelvarine::siteaudit {

inline constexpr std::string_view kAuditProgressEvent = "site-audit-progress";

// One stored audit.
struct SiteAuditRow {
  std::string id;
  std::string url;
  bool is_competitor = false;
  double score = 0;
  std::string groups_json;
  std::string checks_json;
  std::optional<std::string> ai_json;  // none without a review
  int64_t created_at = 0;
};

// What the comparison works on: the groups value (null when the stored text
// is not JSON) and the checks (none when the stored text is not an array).
struct SiteAuditView {
  std::string url;
  std::vector<Json> checks;
  Json groups;
  double score = 0;
  int64_t created_at = 0;
};

// Emits {"stage": stage} as "site-audit-progress".
void emit_audit_progress(EventSink& events, std::string_view stage);

// The flag when given; otherwise a competitor unless the project's site has
// the audited domain.
bool resolve_is_competitor(std::optional<bool> flag, const std::optional<std::string>& project_domain,
                           const std::optional<std::string>& audit_domain);

// Runs one audit of a verified site: crawl within the stored scope, the 22
// checks, the scores, the parser model's review when there is one, and one
// new row; returns {"ai", "checks", "createdAt", "groups", "id",
// "isCompetitor", "pages", "score", "url"}. Reports its four stages through
// `events`. Nothing is stored when a step fails.
Result<Json> perform_site_audit(const AppState& state, EventSink& events, std::string_view project_id,
                                std::string_view address, std::optional<bool> is_competitor, const Clock& clock = {});

Result<std::optional<SiteAuditRow>> load_site_audit(database::DbPool& pool, std::string_view audit_id);

SiteAuditView site_audit_to_json(const SiteAuditRow& row);

// A project's audits, newest first: [{"createdAt", "hasAi", "id",
// "isCompetitor", "score", "url"}]; 30 without a limit, all for a negative one.
Result<Json> list_site_audits(database::DbPool& pool, std::string_view project_id, std::optional<int64_t> limit);

// {"ai", "checks", "createdAt", "groups", "id", "isCompetitor", "score", "url"}
// of one stored audit; "体检记录不存在" without one.
Result<Json> get_site_audit(database::DbPool& pool, std::string_view audit_id);

}  // namespace kelvarine::siteaudit
