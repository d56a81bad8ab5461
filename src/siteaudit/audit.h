#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "siteaudit/checks.h"
#include "siteaudit/llm_review.h"
#include "siteaudit/scoring.h"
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

// One audit as the run produced it and stored it.
struct SiteAuditResult {
  std::optional<AiReview> ai;  // none without a usable review
  std::vector<CheckResult> checks;
  int64_t created_at = 0;
  std::vector<GroupScore> groups;
  std::string id;
  bool is_competitor = false;
  std::size_t pages = 0;  // the home page and the pages crawled from it
  double score = 0;
  std::string url;

  // {"ai", "checks", "createdAt", "groups", "id", "isCompetitor", "pages",
  // "score", "url"}.
  OrderedJson to_json() const;
};

// One stored audit as the page reads it back: its review, checks and groups
// are the values of their stored texts (null when a text is not JSON), passed
// on as stored, since a row may come from another version.
struct StoredSiteAudit {
  Json ai;
  Json checks;
  int64_t created_at = 0;
  Json groups;
  std::string id;
  bool is_competitor = false;
  double score = 0;
  std::string url;

  // {"ai", "checks", "createdAt", "groups", "id", "isCompetitor", "score", "url"}.
  OrderedJson to_json() const;
};

// One line of a project's audit list.
struct SiteAuditSummary {
  int64_t created_at = 0;
  bool has_ai = false;
  std::string id;
  bool is_competitor = false;
  double score = 0;
  std::string url;

  // {"createdAt", "hasAi", "id", "isCompetitor", "score", "url"}.
  OrderedJson to_json() const;
};

// What the comparison and the reports work on: a stored audit with its
// checks and groups read back into their records. The checks are none when
// the stored text is not a JSON array; the groups are none when it is not
// one (not JSON at all, or some other JSON value).
struct SiteAuditView {
  std::string id;
  std::string url;
  bool is_competitor = false;
  std::vector<StoredCheck> checks;
  std::optional<std::vector<StoredGroup>> groups;
  double score = 0;
  int64_t created_at = 0;
};

// The payload of "site-audit-progress": the stage the audit has reached.
struct AuditProgress {
  std::string stage;

  // {"stage"}.
  Json to_json() const;
};

// Emits the stage as "site-audit-progress".
void emit_audit_progress(EventSink& events, std::string_view stage);

// The flag when given; otherwise a competitor unless the project's site has
// the audited domain.
bool resolve_is_competitor(std::optional<bool> flag, const std::optional<std::string>& project_domain,
                           const std::optional<std::string>& audit_domain);

// Runs one audit of a verified site: crawl within the stored scope, the 22
// checks, the scores, the parser model's review when there is one, and one
// new row. Reports its four stages through `events`. Nothing is stored when a
// step fails. A cancelled `cancel` stops the crawl (its requests and its
// robots rules) and the review, and fails the audit with kCrawlCancelled
// before anything is stored.
Result<SiteAuditResult> perform_site_audit(const AppState& state, EventSink& events, std::string_view project_id,
                                           std::string_view address, std::optional<bool> is_competitor,
                                           const Clock& clock = {}, const CancelToken* cancel = nullptr);

Result<std::optional<SiteAuditRow>> load_site_audit(database::DbPool& pool, std::string_view audit_id);

// A stored audit read for the comparison and the reports; never fails, the
// gaps stay in the records for each reader to show as it does.
SiteAuditView site_audit_view(const SiteAuditRow& row);

// A project's audits, newest first; 30 without a limit, all for a negative one.
Result<std::vector<SiteAuditSummary>> list_site_audits(database::DbPool& pool, std::string_view project_id,
                                                       std::optional<int64_t> limit);

// One stored audit; "体检记录不存在" without one.
Result<StoredSiteAudit> get_site_audit(database::DbPool& pool, std::string_view audit_id);

}  // namespace kelvarine::siteaudit
