#include "siteaudit/compare.h"

#include "siteaudit/audit.h"

namespace kelvarine::siteaudit {

namespace {

Json summary(const SiteAuditView& view) {
  return Json{{"createdAt", view.created_at},
              {"groups", view.groups},
              {"score", finite_or_null(view.score)},
              {"url", view.url}};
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

}  // namespace

Result<Json> build_audit_comparison(database::DbPool& pool, std::string_view own_audit_id,
                                    std::string_view competitor_audit_id) {
  const auto own_row = KV_TRY(load_site_audit(pool, own_audit_id));
  if (!own_row) return fail("自己的体检记录不存在");
  const auto competitor_row = KV_TRY(load_site_audit(pool, competitor_audit_id));
  if (!competitor_row) return fail("竞品体检记录不存在");
  const SiteAuditView own = site_audit_to_json(*own_row);
  const SiteAuditView competitor = site_audit_to_json(*competitor_row);

  Json pairs = Json::array();
  for (const auto& check : own.checks) {
    const std::string id = id_of(check);
    const auto partner = std::find_if(competitor.checks.begin(), competitor.checks.end(), [&](const Json& other) {
      const Json other_id = member(other, "id");
      return other_id.is_string() && other_id.get_ref<const std::string&>() == id;
    });
    if (partner == competitor.checks.end()) continue;
    pairs.push_back({{"competitor", {{"detail", member(*partner, "detail")}, {"status", member(*partner, "status")}}},
                     {"group", member(check, "group")},
                     {"id", id},
                     {"own", {{"detail", member(check, "detail")}, {"status", member(check, "status")}}},
                     {"title", member(check, "title")}});
  }
  return Json{{"checks", std::move(pairs)}, {"competitor", summary(competitor)}, {"own", summary(own)}};
}

}  // namespace kelvarine::siteaudit
