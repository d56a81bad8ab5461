#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "metrics/rounds.h"
#include "siteaudit/audit.h"
#include "siteaudit/checks.h"
#include "siteaudit/scoring.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

// The stored audit a report summarises, its groups and checks read back
// into their records (`siteaudit::site_audit_view`): groups none when the
// stored text is not a JSON array, a member none when missing.
struct AuditRecord {
  std::string url;
  bool is_competitor = false;
  int64_t created_at = 0;
  std::optional<std::vector<siteaudit::StoredGroup>> groups;
  std::vector<siteaudit::StoredCheck> checks;
};

struct AuditBlocks {
  std::string summary;  // the full report's "官网 GEO 体检摘要"
  std::string card;     // the brief's "官网 GEO 体检"
};

// The record of a stored audit row, its groups and checks read back by
// `siteaudit::site_audit_view`.
AuditRecord audit_record(const siteaudit::SiteAuditRow& row);

// Both forms of the site-audit summary of one audit (texts escaped).
AuditBlocks build_audit_blocks(const AuditRecord& audit);

// The full report's mention-rate change table: one row per platform (in the
// order of the map, platform id → previous round's mention rate) that has an
// entry in the latest round's rates; empty when there is no row.
std::string build_change_table(const std::map<std::string, double>& previous_rates,
                               const std::vector<metrics::ProviderRoundStats>& latest);

// Per platform with a previous round, the mean mention of that round's judged answers.
Result<std::map<std::string, double>> previous_round_mention_rates(const AppState& state,
                                                                   const std::string& project_id);

// Writes the project's full report (or the brief) into the reports directory
// as a new file "report-{brand}-{UTC stamp}.html" (a suffix when that name is
// taken) and returns its path. The scheduled report task calls it too.
Result<std::string> export_brand_report(const AppState& state, const std::string& project_id, bool brief);

}  // namespace kelvarine::reports
