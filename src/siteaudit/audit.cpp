/*
 * Runs a site audit from the domain check to the stored row, and reads stored audits back. A run
 * crawls the site, applies the rule checks, asks for the AI review and then makes a single insert;
 * the first error returns to the caller, so a run that fails or is cancelled before the insert
 * leaves no row. Reading has two forms: the JSON columns are handed on as JSON, or they are parsed
 * into typed checks and groups.
 */
#include "siteaudit/audit.h"

#include "database/pool.h"
#include "database/repos.h"
#include "database/site_verifications.h"
#include "projects/projects.h"
#include "siteaudit/checks.h"
#include "siteaudit/fetcher.h"
#include "siteaudit/llm_review.h"
#include "siteaudit/scope.h"
#include "siteaudit/scoring.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/url.h"
#include "support/uuid.h"

namespace kelvarine::siteaudit {

namespace {

constexpr int64_t kDefaultListLimit = 30;

// Text that does not parse becomes null, so a damaged column blanks one field instead of failing
// the whole read.
Json parsed_or_null(std::string_view text) { return parse_json(text).value_or(Json(nullptr)); }

}  // namespace

Json AuditProgress::to_json() const { return Json{{"stage", stage}}; }

void emit_audit_progress(EventSink& events, std::string_view stage) {
  events.emit(kAuditProgressEvent, AuditProgress{std::string(stage)}.to_json());
}

bool resolve_is_competitor(std::optional<bool> flag, const std::optional<std::string>& project_domain,
                           const std::optional<std::string>& audit_domain) {
  if (flag) return *flag;
  // A project without a domain makes the site a competitor. That test comes first because two
  // empty optionals compare equal, which would make the site the project's own; a known project
  // domain against an empty audit domain is unequal and also gives true.
  return !project_domain || project_domain != audit_domain;
}

OrderedJson SiteAuditResult::to_json() const {
  // The keys are written in alphabetical order, which OrderedJson keeps; new keys belong in their
  // sorted place. A score that is not finite becomes null.
  return OrderedJson{{"ai", ai ? ai->to_json() : OrderedJson(nullptr)},
                     {"checks", to_json_list(checks)},
                     {"createdAt", created_at},
                     {"groups", to_json_list(groups)},
                     {"id", id},
                     {"isCompetitor", is_competitor},
                     {"pages", pages},
                     {"score", finite_or_null_ordered(score)},
                     {"url", url}};
}

OrderedJson StoredSiteAudit::to_json() const {
  // Has the keys of a fresh result except "pages", which the table does not store. The three JSON
  // columns were parsed before and are only converted here.
  return OrderedJson{{"ai", to_ordered(ai)},
                     {"checks", to_ordered(checks)},
                     {"createdAt", created_at},
                     {"groups", to_ordered(groups)},
                     {"id", id},
                     {"isCompetitor", is_competitor},
                     {"score", finite_or_null_ordered(score)},
                     {"url", url}};
}

OrderedJson SiteAuditSummary::to_json() const {
  return OrderedJson{{"createdAt", created_at},
                     {"hasAi", has_ai},
                     {"id", id},
                     {"isCompetitor", is_competitor},
                     {"score", finite_or_null_ordered(score)},
                     {"url", url}};
}

Result<SiteAuditResult> perform_site_audit(const AppState& state, EventSink& events, std::string_view project_id,
                                           std::string_view address, std::optional<bool> is_competitor,
                                           const Clock& clock, const CancelToken* cancel) {
  database::DbPool& pool = *state.pool;
  // The domain check comes before the crawl, so an address that does not pass it returns its error
  // before any progress is emitted or page fetched.
  const std::string domain = KV_TRY(database::require_verified_domain(pool, address));
  const auto verification = KV_TRY(database::load_site_verification(pool, domain));
  // Without a stored verification the crawl uses the default scope.
  const CrawlScope scope = verification ? crawl_scope_from_json(verification->scope_json) : CrawlScope{};
  const auto profile = KV_TRY(projects::load_project_profile(pool, std::string(project_id)));
  // Both addresses are normalised the same way, so the comparison is between domains and not
  // between full addresses.
  const bool competitor =
      resolve_is_competitor(is_competitor, url::normalize_domain(profile.website), url::normalize_domain(address));

  emit_audit_progress(events, "抓取站点页面…");
  const SiteSnapshot snapshot = KV_TRY(fetch_site(*state.config, address, scope, cancel));

  emit_audit_progress(events, "运行规则检查…");
  const std::string brand = text::trim(profile.brand_name);
  SiteAuditResult audit;
  // Score and groups are both derived from this list, so the checks must be complete before either
  // is computed.
  audit.checks = run_site_checks(make_site_view(snapshot, brand, clock));
  audit.score = audit_total_score(audit.checks);
  audit.groups = audit_group_scores(check_groups(), audit.checks);

  emit_audit_progress(events, "AI 内容评审…");
  // An error ends the audit here, but an empty review is a valid outcome: the audit is then stored
  // without one.
  audit.ai = KV_TRY(run_ai_review(pool, *state.config, snapshot, brand, cancel));
  // A cancel during the review leaves it out; the audit is not stored then.
  if (cancel && cancel->is_cancelled()) return fail(std::string(kCrawlCancelled));

  emit_audit_progress(events, "保存体检结果…");
  audit.id = new_uuid();
  audit.url = snapshot.base_url;
  audit.is_competitor = competitor;
  // Counts one more than the pages listed in the snapshot: 4 listed pages give 5.
  audit.pages = snapshot.pages.size() + 1;
  // A missing review stays an empty optional instead of becoming the text "null", so that it is
  // not mistaken for stored review text.
  const std::optional<std::string> ai_text = audit.ai ? std::optional(dump_compact(audit.ai->to_json())) : std::nullopt;
  KV_TRY(pool.execute(
      "INSERT INTO site_audits (id, project_id, url, is_competitor, score, groups_json, checks_json, ai_json, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      audit.id, project_id, audit.url, competitor ? 1 : 0, audit.score, dump_compact(to_json_list(audit.groups)),
      dump_compact(to_json_list(audit.checks)), ai_text, clock.now()));
  audit.created_at = clock.now();
  return audit;
}

Result<std::optional<SiteAuditRow>> load_site_audit(database::DbPool& pool, std::string_view audit_id) {
  return pool.with_connection([&](SQLite::Database& db) -> std::optional<SiteAuditRow> {
    SQLite::Statement query(db,
                            "SELECT id, url, is_competitor, score, groups_json, checks_json, ai_json, created_at FROM "
                            "site_audits WHERE id = ?");
    database::bind_values(query, audit_id);
    // No row gives an empty optional inside a successful result, so callers can tell an unknown id
    // from a database error.
    if (!query.executeStep()) return std::nullopt;
    SiteAuditRow row;
    // Columns are read by position, so these indices must follow the order of the SELECT list
    // above.
    row.id = query.getColumn(0).getString();
    row.url = query.getColumn(1).getString();
    row.is_competitor = query.getColumn(2).getInt64() != 0;
    row.score = query.getColumn(3).getDouble();
    row.groups_json = query.getColumn(4).getString();
    row.checks_json = query.getColumn(5).getString();
    // A NULL column leaves the field empty, which get_site_audit turns into a null "ai".
    if (!query.getColumn(6).isNull()) row.ai_json = query.getColumn(6).getString();
    row.created_at = query.getColumn(7).getInt64();
    return row;
  });
}

SiteAuditView site_audit_view(const SiteAuditRow& row) {
  // Checks start as an empty list and groups as absent. Checks that cannot be read therefore look
  // like none, while unreadable groups stay distinguishable from an empty list.
  SiteAuditView view{row.id, row.url, row.is_competitor, {}, std::nullopt, row.score, row.created_at};
  if (const auto checks = parse_json(row.checks_json); checks && checks->is_array()) {
    view.checks.reserve(checks->size());
    for (const auto& check : *checks) view.checks.push_back(StoredCheck::from_json(check));
  }
  if (const auto groups = parse_json(row.groups_json); groups && groups->is_array()) {
    // Made before the loop so that a stored "[]" gives a list that is present but empty.
    view.groups.emplace();
    view.groups->reserve(groups->size());
    for (const auto& group : *groups) view.groups->push_back(StoredGroup::from_json(group));
  }
  return view;
}

Result<std::vector<SiteAuditSummary>> list_site_audits(database::DbPool& pool, std::string_view project_id,
                                                       std::optional<int64_t> limit) {
  // The default of 30 applies only when no limit is given; a given one, zero included, is passed
  // on unchanged.
  const auto rows = KV_TRY(database::query_site_audits(pool, project_id, limit.value_or(kDefaultListLimit)));
  std::vector<SiteAuditSummary> list;
  list.reserve(rows.size());
  for (const auto& row : rows) {
    // Only the presence of review text is reported; it is not parsed, so damaged text still counts
    // as a review.
    list.push_back({row.created_at, !row.ai_json.empty(), row.id, row.is_competitor, row.score, row.url});
  }
  return list;
}

Result<StoredSiteAudit> get_site_audit(database::DbPool& pool, std::string_view audit_id) {
  const auto row = KV_TRY(load_site_audit(pool, audit_id));
  // Here an unknown id becomes an error, unlike in load_site_audit.
  if (!row) return fail("体检记录不存在");
  return StoredSiteAudit{row->ai_json ? parsed_or_null(*row->ai_json) : Json(nullptr),
                         parsed_or_null(row->checks_json),
                         row->created_at,
                         parsed_or_null(row->groups_json),
                         row->id,
                         row->is_competitor,
                         row->score,
                         row->url};
}

}  // namespace kelvarine::siteaudit
