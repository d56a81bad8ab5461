/*
 * Collects a project's metrics, source map, site audit and mention-rate changes, hands them to one
 * of two HTML renderers and saves the page as a new file. export_brand_report drives the rest and
 * treats its inputs in two ways. Metrics, the project profile, the target directory and the write
 * are required, so an error in one of them ends the export. The source map, the audit and the
 * previous round's rates are optional, and a failure there only leaves their part of the page out.
 */
#include "reports/export.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "database/repos.h"
#include "metrics/dashboard.h"
#include "probe/catalog.h"
#include "projects/projects.h"
#include "reports/documents.h"
#include "reports/json_read.h"
#include "reports/report_files.h"
#include "reports/white_label.h"
#include "siteaudit/audit.h"
#include "sources/source_map.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

// Finds the audit in two steps: a listing limited to one row gives the id, then that id loads the
// whole audit. A failed query, no audit, or a row that is gone by the second step all give empty
// blocks, which add nothing to the page.
AuditBlocks newest_audit_blocks(const AppState& state, const std::string& project_id) {
  auto rows = database::query_site_audits(*state.pool, project_id, 1);
  if (!rows || rows->empty()) return {};
  auto audit = siteaudit::load_site_audit(*state.pool, rows->front().id);
  if (!audit || !*audit) return {};
  return build_audit_blocks(audit_record(**audit));
}

}  // namespace

// The braces fill AuditRecord by position, so the order here must follow the order of its fields.
// The view is a local, which is why its groups and checks can be moved out instead of copied.
AuditRecord audit_record(const siteaudit::SiteAuditRow& row) {
  auto view = siteaudit::site_audit_view(row);
  return {view.url, view.is_competitor, view.created_at, std::move(view.groups), std::move(view.checks)};
}

// Builds both forms in one pass, so they share the same label and count line. The summary lists
// each group in a table row, while the card shows one average weighted by group. For example, a
// score of 80 with weight 30 and one of 60 with weight 10 give (2400 + 600) / 40 = 75.
AuditBlocks build_audit_blocks(const AuditRecord& audit) {
  const std::string label = audit.is_competitor ? "竞品官网" : "本项目官网";
  std::string rows;
  double sum = 0, total_weight = 0;
  // A group's missing label reads as the empty text, a missing score or weight as 0.
  if (audit.groups) {
    for (const auto& g : *audit.groups) {
      const double score = g.score.value_or(0);
      const double weight = g.weight.value_or(0);
      rows += fmt::format("<tr><td>{}</td><td>{} / 100</td><td>权重 {} 分</td></tr>",
                          text::html_escape(g.label.value_or("")), fixed_even(score, 0), shortest(weight));
      // A group with no positive weight still has its table row but stays out of the average, so
      // total_weight can only grow from 0.
      if (weight > 0) {
        sum += score * weight;
        total_weight += weight;
      }
    }
  }
  // Without a weighted group there is nothing to divide by, and the card shows a score of 0.
  const double average = total_weight > 0 ? sum / total_weight : 0;

  int64_t total = 0, failed = 0, warned = 0;
  std::vector<std::string> issues;
  total = static_cast<int64_t>(audit.checks.size());
  // A check with another status, or none, counts as passed; one without a
  // title text names no issue.
  for (const auto& c : audit.checks) {
    const auto status = c.status_kind();
    const bool fails = status == siteaudit::CheckStatus::Fail;
    const bool warns = status == siteaudit::CheckStatus::Warn;
    if (fails) ++failed;
    if (warns) ++warned;
    // Keeps the first three titles in the order of the checks, failures and warnings alike, while
    // the counters above go on past three. Titles are escaped here because the join below inserts
    // them as they are.
    if ((fails || warns) && c.title && issues.size() < 3) issues.push_back(text::html_escape(*c.title));
  }
  // Passed is the remainder, so the three printed figures add up to the total: 10 checks with 2
  // failed and 3 warned leave 5.
  const int64_t passed = total - failed - warned;
  const std::string time = format_utc(audit.created_at, "%Y-%m-%d %H:%M");
  const std::string counts =
      fmt::format("检查 {} 项：通过 {} / 待优化 {} / 未通过 {} · {}", total, passed, warned, failed, time);

  AuditBlocks blocks;
  blocks.summary = fmt::format(
      "<h2>官网 GEO 体检摘要</h2><p class=\"meta\">{}（{}）· {}</p><table><tr><th>检查组</th><th>得分</th><th>权重</th>"
      "</tr>{}</table>",
      text::html_escape(audit.url), label, counts, rows);
  blocks.card = fmt::format(
      "<div class=\"rank\"><h2>官网 GEO 体检</h2><div class=\"audit-line\"><span class=\"audit-score\">{}</span><span "
      "class=\"audit-lbl\">分（{}）</span></div><p class=\"audit-meta\">{}</p>{}</div>",
      fixed_even(average, 0), label, counts,
      issues.empty() ? "" : fmt::format("<p class=\"audit-bad\">待改进：{}</p>", fmt::join(issues, "、")));
  return blocks;
}

std::string build_change_table(const std::map<std::string, double>& previous_rates,
                               const std::vector<metrics::ProviderRoundStats>& latest) {
  std::string rows;
  for (const auto& [provider, previous] : previous_rates) {
    const auto entry = std::ranges::find(latest, provider, &metrics::ProviderRoundStats::provider);
    // A platform that was probed before but is missing from the latest round has nothing to
    // compare with, so it gets no row.
    if (entry == latest.end()) continue;
    // Rates are fractions and the change is in percentage points: from 0.25 to 0.5 is 25pp, not a
    // doubling.
    const double delta = (entry->mention_rate - previous) * 100;
    // Both limits are strict, so a change of exactly 0.5 either way still gets the neutral dash.
    // The number is printed in every case.
    const auto [arrow, style] = delta > 0.5    ? std::pair{"↑", "color:#52c41a"}
                                : delta < -0.5 ? std::pair{"↓", "color:#ff4d4f"}
                                               : std::pair{"—", "color:#94a3b8"};
    // An id the catalog does not know is shown as the platform's name.
    const auto* platform = probe::find_platform(provider);
    rows += fmt::format("<tr><td>{}</td><td style=\"{}\">{} {}pp</td></tr>",
                        text::html_escape(platform ? std::string(platform->name) : provider), style, arrow,
                        fixed_even(delta, 1));
  }
  // No heading without rows: the renderer inserts this text unchecked, so an empty string makes
  // the section vanish.
  if (rows.empty()) return "";
  return "<h2>环比变化（提及率 vs 上轮）</h2><table><tr><th>平台</th><th>提及率 Δ</th></tr>" + rows + "</table>";
}

// With answered runs at times 100, 200 and 300, the latest round is 300 and the runs at 200 are
// averaged. A platform with a single round has no earlier time and gets no row. AVG skips NULL, so
// answers without an analysis do not count: one mention, one miss and one unanalysed answer give
// 0.5.
Result<std::map<std::string, double>> previous_round_mention_rates(const AppState& state,
                                                                   const std::string& project_id) {
  return state.pool->with_connection([&](SQLite::Database& db) {
    // A round of a platform is its runs opened in one second that hold an
    // answer; the previous round is the latest one before the latest.
    SQLite::Statement q(db, R"sql(
      WITH rounds AS (SELECT DISTINCT provider, created_at FROM probe_runs r WHERE project_id = ?1
                      AND EXISTS (SELECT 1 FROM answer_snapshots s2 WHERE s2.run_id = r.id)),
      latest AS (SELECT provider, MAX(created_at) AS t FROM rounds GROUP BY provider),
      previous AS (SELECT r.provider, MAX(r.created_at) AS t FROM rounds r JOIN latest l ON l.provider = r.provider
                   WHERE r.created_at < l.t GROUP BY r.provider)
      SELECT pv.provider, AVG(CASE WHEN a.id IS NULL THEN NULL WHEN a.brand_mentioned <> 0 THEN 1.0 ELSE 0.0 END)
      FROM previous pv
      JOIN probe_runs pr ON pr.project_id = ?1 AND pr.provider = pv.provider AND pr.created_at = pv.t
      LEFT JOIN answer_snapshots s ON s.run_id = pr.id
      LEFT JOIN analysis_results a ON a.snapshot_id = s.id
      GROUP BY pv.provider ORDER BY pv.provider)sql");
    q.bind(1, project_id);
    std::map<std::string, double> rates;
    while (q.executeStep()) {
      // The average is NULL when none of the round's answers has an analysis; the platform then
      // stays in the map with 0.
      rates[q.getColumn(0).getString()] = q.getColumn(1).isNull() ? 0.0 : q.getColumn(1).getDouble();
    }
    return rates;
  });
}

Result<std::string> export_brand_report(const AppState& state, const std::string& project_id, bool brief) {
  ReportInputs in;
  in.metrics = KV_TRY(metrics::compute_metrics(*state.pool, project_id));
  // Without a source map the documents show no citations.
  if (auto map = sources::build_source_map(state, project_id)) in.source_map = std::move(*map);
  const AuditBlocks audit = newest_audit_blocks(state, project_id);
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*state.pool, project_id));
  in.project_name = profile.name;
  in.brand_name = profile.brand_name;
  std::string change_table;
  // The brief has no change table, so the query is run for the full report only.
  if (!brief) {
    if (auto rates = previous_round_mention_rates(state, project_id))
      change_table = build_change_table(*rates, in.metrics.latest);
  }
  in.white_label = load_white_label(*state.pool);
  // One reading of the clock serves both the page and the file name, so the two show the same
  // moment.
  in.now = now_unix();
  const std::string html =
      brief ? render_brief_report_html(in, audit.card) : render_full_report_html(in, audit.summary, change_table);

  const auto dir = KV_TRY(reports_directory());
  const auto file = KV_TRY(write_new_file(
      dir, fmt::format("report-{}-{}", file_name_part(profile.brand_name), utc_file_stamp(in.now)), ".html", html));
  return path_text(file);
}

}  // namespace kelvarine::reports
