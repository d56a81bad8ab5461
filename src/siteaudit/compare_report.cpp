/*
 * Turns a paired comparison of two stored audits into an HTML report and writes it out as a file.
 * The export step gathers the comparison, the project name and the branding, then hands them to
 * the page builder, which works from its arguments and the clock without touching the database.
 * The page grows as one string in reading order: head, total scores, group table, check table,
 * closing notes. Stored texts are HTML-escaped on their way into the markup, while the labels and
 * badge classes defined here go in as they are.
 */
#include "siteaudit/compare_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "siteaudit/audit_report.h"
#include "siteaudit/compare.h"
#include "support/text.h"

namespace kelvarine::siteaudit {

namespace {

// `rank` is both the sort key of the check table and the identity used when counting, so each
// verdict needs its own value.
struct Verdict {
  std::string_view label;
  std::string_view css;
  int rank;
};

constexpr Verdict kNewProblem{"新增问题", "fail", 0};
constexpr Verdict kStillToFix{"仍待整改", "warn", 1};
constexpr Verdict kFixed{"已修复", "pass", 2};
// The empty `css` leaves this badge with just the base "badge" class.
constexpr Verdict kStillPassing{"维持通过", "", 3};

// The four strings are already HTML-escaped when a row is built; escaping them again on output
// would show entities such as &amp; as text.
struct CompareRow {
  Verdict verdict;
  std::string title;
  std::string group;
  std::string base_detail;
  std::string target_detail;
};

// Only the stored text "pass" passes; any other status, or none, does not.
bool passes(const ComparedCheckSide& side) { return side.status == check_status_text(CheckStatus::Pass); }

// A compared text as the report shows it: null reads as the empty text.
std::string text_of(const std::optional<std::string>& value) { return value.value_or(std::string()); }

// Shortest text that reads back as the same number; no decimal point for a
// whole number.
std::string shortest(double value) {
  // A whole value takes the fixed format, so 5.0 prints as "5"; from 1e15 on the default format
  // decides, which may use an exponent.
  if (std::trunc(value) == value && std::fabs(value) < 1e15) return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);
}

std::string delta_markup(double baseline, double compared, std::string_view unchanged) {
  // Rounding to one decimal comes before the sign test, so 70.0 against 70.04 counts as unchanged
  // instead of showing an arrow with a zero. 61.5 against 70.2 gives 8.7, free of floating-point
  // residue.
  const double d = std::round((compared - baseline) * 10.0) / 10.0;
  if (d > 0) return fmt::format("<span class=\"up\">▲ +{}</span>", shortest(d));
  // The minus sign comes from the number itself; only the rising case has to write its sign.
  if (d < 0) return fmt::format("<span class=\"down\">▼ {}</span>", shortest(d));
  return std::string(unchanged);
}

}  // namespace

std::string audit_compare_html(std::string_view white_label_name, std::string_view white_label_footer,
                               std::string_view project_name, const AuditComparison& comparison, const Clock& clock) {
  const ComparedAudit& base = comparison.own;
  const ComparedAudit& target = comparison.competitor;
  const double base_score = base.score;
  const double target_score = target.score;

  std::string doc;
  doc += fmt::format(
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>官网 GEO 体检对比报告 - "
      "{}</title><style>{}</style></head><body>",
      text::html_escape(project_name), kAuditReportStyle);
  doc += fmt::format(
      "<h1>{} 官网 GEO 体检对比报告</h1><p class=\"meta\">项目：{}｜基线：{}（{}）｜对比对象：{}（{}）｜生成时间："
      "{}（Kelvarine v{}）</p>",
      text::html_escape(white_label_name), text::html_escape(project_name), text::html_escape(base.url),
      format_audit_time(base.created_at), text::html_escape(target.url), format_audit_time(target.created_at),
      format_audit_time(clock.now()), KELVARINE_VERSION);
  // The change is computed from the stored scores, not from the two displayed texts.
  doc += fmt::format(
      "<div class=\"score\"><div class=\"num\">{} → {}</div><div><b>总分对比</b>（基线 → 对比对象）<br><span "
      "style=\"font-size:11px;color:#64748b\">变化 {}</span></div></div>",
      whole_number(base_score), whole_number(target_score), delta_markup(base_score, target_score, "（持平）"));

  // The last group of a key counts; a group without a key text is keyed by
  // the empty text, a missing score reads as 0.
  std::map<std::string, const StoredGroup*> target_groups;
  if (target.groups) {
    // The map holds pointers into `comparison`, which stays unchanged for the whole call, so they
    // remain valid.
    for (const auto& g : *target.groups) target_groups[text_of(g.key)] = &g;
  }
  std::string group_rows;
  if (base.groups) {
    for (const auto& g : *base.groups) {
      const auto partner = target_groups.find(text_of(g.key));
      // Only groups present on both sides get a row, in the baseline's order; a group found only
      // in the compared audit never appears.
      if (partner == target_groups.end()) continue;
      const double before = g.score.value_or(0);
      const double after = partner->second->score.value_or(0);
      group_rows +=
          fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>", text::html_escape(text_of(g.label)),
                      whole_number(before), whole_number(after), delta_markup(before, after, "—"));
    }
  }
  doc += fmt::format(
      "<h2>分组得分对比</h2><table><tr><th>检查组</th><th>基线</th><th>对比对象</th><th>变化</th></tr>{}</table>",
      group_rows);

  std::vector<CompareRow> rows;
  for (const auto& item : comparison.checks) {
    const bool before = passes(item.own);
    const bool after = passes(item.competitor);
    // The baseline picks the pair of outcomes and the compared side picks within it: "pass" then
    // "warn" is a new problem, while a missing status then "pass" counts as fixed.
    const Verdict verdict = before ? (after ? kStillPassing : kNewProblem) : (after ? kFixed : kStillToFix);
    rows.push_back({verdict, text::html_escape(text_of(item.title)), text::html_escape(text_of(item.group)),
                    text::html_escape(text_of(item.own.detail)), text::html_escape(text_of(item.competitor.detail))});
  }
  // The sort must be stable: within one verdict the checks keep the order they have in the
  // comparison.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CompareRow& a, const CompareRow& b) { return a.verdict.rank < b.verdict.rank; });
  // Matches by rank; as the four ranks differ, the four counts in the heading add up to the number
  // of rows.
  const auto count = [&](const Verdict& v) {
    return std::count_if(rows.begin(), rows.end(), [&](const CompareRow& r) { return r.verdict.rank == v.rank; });
  };
  std::string check_rows;
  for (const auto& r : rows) {
    check_rows += fmt::format(
        "<tr><td><span class=\"badge {}\">{}</span></td><td><b>{}</b><br><span "
        "class=\"meta\">{}</span></td><td>{}</td><td>{}</td></tr>",
        r.verdict.css, r.verdict.label, r.title, r.group, r.base_detail.empty() ? "—" : r.base_detail,
        r.target_detail.empty() ? "—" : r.target_detail);
  }
  doc += fmt::format(
      "<h2>检查项对比（共 {} 项：已修复 {} · 仍待整改 {} · 新增问题 {} · 维持通过 {}）</h2><table><tr><th>结论</th><th>"
      "检查项</th><th>基线说明</th><th>对比说明</th></tr>{}</table><p class=\"meta\">基线 = "
      "整改前（或我方）记录；对比对象 "
      "= 整改后（或竞品）记录。</p>",
      rows.size(), count(kFixed), count(kStillToFix), count(kNewProblem), count(kStillPassing), check_rows);
  doc += fmt::format("<p class=\"meta\">{} · {}</p>", text::html_escape(white_label_name),
                     text::html_escape(white_label_footer));
  doc += "<p class=\"meta\">规则检查全部本地执行，只读公开页面；对比结论仅供内部参考使用。</p>";
  doc += "</body></html>";
  return doc;
}

Result<std::string> export_audit_compare(database::DbPool& pool, std::string_view base_id, std::string_view target_id,
                                         const Clock& clock) {
  const AuditComparison comparison = KV_TRY(build_audit_comparison(pool, base_id, target_id));
  // The name comes from the baseline audit alone, even when the compared audit belongs to another
  // project.
  const std::string project = KV_TRY(audit_project_name(pool, base_id));
  const ReportBranding brand = load_report_branding(pool);
  const std::string document = audit_compare_html(brand.name, brand.footer, project, comparison, clock);
  return write_report_file(comparison.own.url, "auditcmp", document, clock);
}

}  // namespace kelvarine::siteaudit
