/*
 * Pairs the stored checks of two site audits by id and turns the result into JSON. Both rows are
 * loaded and parsed into views first, then the own checks drive the pairing, so the result keeps
 * their order and omits ids found on one side only. Statuses and details are copied as stored, and
 * no check is run again.
 */
#include "siteaudit/compare.h"

#include <algorithm>

#include "siteaudit/audit.h"
#include "support/json_record.h"

namespace kelvarine::siteaudit {

namespace {

ComparedAudit summary(const SiteAuditView& view) {
  return ComparedAudit{view.created_at, view.groups, view.score, view.url};
}

ComparedCheckSide side_of(const StoredCheck& check) { return {check.detail, check.status}; }

}  // namespace

OrderedJson ComparedCheckSide::to_json() const {
  return OrderedJson{{"detail", value_or_null(detail)}, {"status", value_or_null(status)}};
}

OrderedJson ComparedCheck::to_json() const {
  return OrderedJson{{"competitor", competitor.to_json()},
                     {"group", value_or_null(group)},
                     {"id", id},
                     {"own", own.to_json()},
                     {"title", value_or_null(title)}};
}

OrderedJson ComparedAudit::to_json() const {
  // Absent groups become null, which keeps them distinct from a list with no entries.
  return OrderedJson{{"createdAt", created_at},
                     {"groups", groups ? to_json_list(*groups) : OrderedJson(nullptr)},
                     {"score", finite_or_null_ordered(score)},
                     {"url", url}};
}

OrderedJson AuditComparison::to_json() const {
  return OrderedJson{{"checks", to_json_list(checks)}, {"competitor", competitor.to_json()}, {"own", own.to_json()}};
}

Result<AuditComparison> build_audit_comparison(database::DbPool& pool, std::string_view own_audit_id,
                                               std::string_view competitor_audit_id) {
  const auto own_row = KV_TRY(load_site_audit(pool, own_audit_id));
  if (!own_row) return fail("自己的体检记录不存在");
  const auto competitor_row = KV_TRY(load_site_audit(pool, competitor_audit_id));
  if (!competitor_row) return fail("竞品体检记录不存在");
  const SiteAuditView own = site_audit_view(*own_row);
  const SiteAuditView competitor = site_audit_view(*competitor_row);

  // Both summaries have the same type, so swapping them would still compile and silently exchange
  // the two sites.
  AuditComparison comparison{{}, summary(competitor), summary(own)};
  for (const auto& check : own.checks) {
    // An own check without an id text pairs with a competitor check whose id
    // is the empty text; a competitor check without one pairs with none.
    const std::string id = check.id.value_or("");
    // The first match wins when the competitor repeats an id; an own id stored twice yields two
    // entries with the same partner.
    const auto partner = std::find_if(competitor.checks.begin(), competitor.checks.end(),
                                      [&](const StoredCheck& other) { return other.id == id; });
    if (partner == competitor.checks.end()) continue;
    // Group and title come from the own check, even where the competitor's differ.
    comparison.checks.push_back({side_of(*partner), check.group, id, side_of(check), check.title});
  }
  return comparison;
}

}  // namespace kelvarine::siteaudit
