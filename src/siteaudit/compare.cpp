#include "siteaudit/compare.h"

#include <algorithm>

#include "siteaudit/audit.h"
#include "support/json_record.h"

namespace kelvarine::siteaudit {

namespace {

ComparedAudit summary(const SiteAuditView& view) {
  return ComparedAudit{view.created_at, view.groups, view.score, view.url};
}

// A member of a stored check, null when absent (or the check is no object).
Json member(const Json& check, const char* key) {
  if (!check.is_object()) return nullptr;
  const auto it = check.find(key);
  return it == check.end() ? Json(nullptr) : *it;
}

std::string id_of(const Json& check) {
  const Json id = member(check, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

ComparedCheckSide side_of(const Json& check) { return {member(check, "detail"), member(check, "status")}; }

}  // namespace

OrderedJson ComparedCheckSide::to_json() const {
  return OrderedJson{{"detail", to_ordered(detail)}, {"status", to_ordered(status)}};
}

OrderedJson ComparedCheck::to_json() const {
  return OrderedJson{{"competitor", competitor.to_json()},
                     {"group", to_ordered(group)},
                     {"id", id},
                     {"own", own.to_json()},
                     {"title", to_ordered(title)}};
}

OrderedJson ComparedAudit::to_json() const {
  return OrderedJson{{"createdAt", created_at},
                     {"groups", to_ordered(groups)},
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

  AuditComparison comparison{{}, summary(competitor), summary(own)};
  for (const auto& check : own.checks) {
    const std::string id = id_of(check);
    const auto partner = std::find_if(competitor.checks.begin(), competitor.checks.end(), [&](const Json& other) {
      const Json other_id = member(other, "id");
      return other_id.is_string() && other_id.get_ref<const std::string&>() == id;
    });
    if (partner == competitor.checks.end()) continue;
    comparison.checks.push_back(
        {side_of(*partner), member(check, "group"), id, side_of(check), member(check, "title")});
  }
  return comparison;
}

}  // namespace kelvarine::siteaudit
