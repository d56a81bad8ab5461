/*
 * Builds one self-contained HTML report from a stored audit and writes it to disk.
 * export_site_audit loads the row, reads its checks and groups into records and its review into
 * JSON, looks up the project name and branding, and appends the sections to one string.
 * write_report_file then stores that string under a fresh name. Stored texts pass through
 * html_escape before they enter the markup; numbers, times, badge labels and the style sheet go in
 * as they are. A failed lookup returns early, so the file is created only once the whole document
 * exists.
 */
#include "siteaudit/audit_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>

#include "app/app_data_dir.h"
#include "database/pool.h"
#include "database/settings.h"
#include "database/white_label.h"
#include "projects/projects.h"
#include "siteaudit/audit.h"
#include "support/files.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::siteaudit {

namespace {

// Bounds the name search in write_report_file: the plain name, then the suffixes "-2" to "-1000",
// after which the export fails.
constexpr int kMaxNameAttempts = 1000;
// The calendar range of dates the reports print; seconds beyond it print nothing.
constexpr int64_t kMinYear = -262144;
constexpr int64_t kMaxYear = 262143;

std::string os_error_text(int err) { return os_error::text(err); }

// Gives the empty text when the seconds cannot be broken down into a date or the year is out of
// range. A format must expand to fewer than 64 bytes, since strftime returns 0 when the buffer is
// too small; "2024-01-31 09:05" takes 16.
std::string utc_format(int64_t unix_seconds, const char* format) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  // tm_year counts from 1900. It is widened before the addition, so a year near the limit of int
  // cannot overflow.
  const int64_t year = int64_t{tm.tm_year} + 1900;
  if (year < kMinYear || year > kMaxYear) return {};
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// Both views must refer to string literals, as badge_of returns them. The css value has to be one
// of the class names ".pass", ".warn" and ".fail" in the style sheet.
struct StatusBadge {
  std::string_view css;
  std::string_view label;
};

// A status other than "pass" and "warn", or none, shows as failed.
StatusBadge badge_of(const StoredCheck& check) {
  switch (check.status_kind().value_or(CheckStatus::Fail)) {
    case CheckStatus::Pass: return {"pass", "通过"};
    case CheckStatus::Warn: return {"warn", "待优化"};
    case CheckStatus::Fail: break;
  }
  return {"fail", "未通过"};
}

// Compares an optional with a value, so a check whose status is not recognised is false for each
// status asked about, Fail included. The callers count and sort on that basis.
bool has_status(const StoredCheck& check, CheckStatus status) { return check.status_kind() == status; }

// A stored text as the report shows it: a gap is the empty text.
std::string text_of(const std::optional<std::string>& value) { return value.value_or(std::string()); }

// The label of the first group whose key is `key`, when that group has a
// label text; else the key itself.
std::string group_name(const std::optional<std::vector<StoredGroup>>& groups, const std::string& key) {
  // Without readable groups there are no labels to look up, and the report shows the raw key.
  if (!groups) return key;
  for (const auto& g : *groups) {
    // The first match decides: a group with this key but no label gives the key back, and later
    // groups are not tried.
    if (text_of(g.key) == key) return g.label.value_or(key);
  }
  return key;
}

}  // namespace

namespace json_read {

// The type tests come before get, which throws on a value of another type. A score stored as the
// text "85" reads as 0, since texts are not converted.
double number(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace json_read

// A namespace-level const is private to its source file unless declared extern first, so the
// header must stay included above this definition for other files to link to it.
const std::string_view kAuditReportStyle =
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "body{max-width:900px;margin:24px auto;color:#1e293b;font-family:-apple-system,\"PingFang SC\",\"Hiragino Sans "
    "GB\",\"Microsoft YaHei\",\"Noto Sans CJK SC\",sans-serif;font-size:14px;line-height:1.6}"
    "h1{font-size:22px;margin:0 0 4px}"
    "h2{font-size:16px;margin:24px 0 8px;padding-left:8px;border-left:4px solid #1d67f0}"
    "h3{font-size:14px;margin:12px 0 4px}"
    "table{width:100%;border-collapse:collapse;margin:8px 0}"
    "td,th{border:1px solid #e2e8f0;padding:6px 8px;text-align:left;vertical-align:top}"
    "th{background:#f1f5f9}"
    ".meta{color:#64748b;font-size:12px}"
    ".score{display:flex;align-items:center;gap:16px;background:#eff6ff;border:1px solid #bfdbfe;border-radius:8px;"
    "padding:12px 16px;margin:12px 0}"
    ".score .num{font-size:44px;font-weight:bold;color:#1d67f0}"
    ".badge{display:inline-block;padding:1px 8px;border-radius:4px;font-size:12px;white-space:nowrap}"
    ".pass{background:#dcfce7;color:#16a34a}"
    ".warn{background:#fef3c7;color:#d97706}"
    ".fail{background:#fee2e2;color:#dc2626}"
    ".up{color:#16a34a;font-weight:bold}"
    ".down{color:#dc2626;font-weight:bold}";

std::string format_audit_time(int64_t unix_seconds) { return utc_format(unix_seconds, "%Y-%m-%d %H:%M"); }

// Gives "2" for 2.5 and "4" for 3.5.
std::string whole_number(double value) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  return fmt::format("{:.0f}", std::nearbyint(value));
}

Result<std::string> write_report_file(std::string_view address, std::string_view kind, std::string_view document,
                                      const Clock& clock) {
  const std::filesystem::path dir = KV_TRY(app_data_dir()) / "reports";
  std::error_code ec;
  // An existing directory is no error here, so only the first report has to create it.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error::text(ec));

  const std::string host = url::normalize_domain(address).value_or("site");
  // Built once before the loop, so all tries carry the same second even if the clock moves on.
  // Kind "audit" without a host at 2024-01-31 09:05:00 UTC gives
  // "report-audit-site-20240131-090500".
  const std::string stem = fmt::format("report-{}-{}-{}", kind, host, utc_format(clock.now(), "%Y%m%d-%H%M%S"));
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::filesystem::path path = dir / (attempt == 1 ? stem + ".html" : fmt::format("{}-{}.html", stem, attempt));
    // Created exclusively: an earlier report of the same second is never replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A taken name moves on to the next suffix. Other errors, such as a missing permission, end
      // the search with their own text.
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    if (!files::write_all(fd, document)) {
      // Saved before the close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    // Some file systems report a delayed write error only on close, so success is not returned
    // before it.
    if (::close(fd) != 0) return fail(os_error_text(errno));
    // A path on disk may hold arbitrary bytes, while the returned value is used as text and must
    // be valid UTF-8.
    return text::sanitize_utf8(path.string());
  }
  // Reached only when each try found an existing file, hence the fixed error code instead of
  // errno.
  return fail(os_error_text(EEXIST));
}

// Works in two steps: the audit row gives the project id, then the project's profile gives the
// name. The profile is loaded after the first callback has returned, so the two uses of the pool
// do not nest.
Result<std::string> audit_project_name(database::DbPool& pool, std::string_view audit_id) {
  const std::string project_id =
      KV_TRY(pool.with_connection([&](SQLite::Database& db) -> std::expected<std::string, std::string> {
        SQLite::Statement query(db, "SELECT project_id FROM site_audits WHERE id = ?");
        database::bind_values(query, audit_id);
        if (!query.executeStep()) return fail("体检记录不存在");
        return query.getColumn(0).getString();
      }));
  const auto profile = KV_TRY(projects::load_project_profile(pool, project_id));
  return profile.name;
}

std::string review_list_items(const Json& review, std::string_view key) {
  std::string out;
  if (!review.is_object()) return out;
  const auto it = review.find(key);
  if (it == review.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // Items that are not strings are skipped and the rest kept: the array ["a<b", 3] gives one
    // item, "<li>a&lt;b</li>".
    if (item.is_string()) out += fmt::format("<li>{}</li>", text::html_escape(item.get_ref<const std::string&>()));
  }
  return out;
}

ReportBranding load_report_branding(database::DbPool& pool) {
  const database::WhiteLabelSettings wl = database::load_white_label(pool);
  return {wl.name, wl.footer};
}

Result<std::string> export_site_audit(database::DbPool& pool, std::string_view audit_id, const Clock& clock) {
  const auto row = KV_TRY(load_site_audit(pool, audit_id));
  // A failed query has already returned through KV_TRY; an empty value here means the query worked
  // and found no such audit.
  if (!row) return fail("体检记录不存在");
  // Gaps in the stored checks and groups read as empty texts and zeros.
  const SiteAuditView audit = site_audit_view(*row);
  const std::optional<std::vector<StoredGroup>>& groups = audit.groups;
  const std::vector<StoredCheck>& checks = audit.checks;
  // The review is the parser model's text, stored as it was read: read leniently.
  const std::optional<Json> review = row->ai_json ? parse_json(*row->ai_json) : std::nullopt;
  const std::string project = KV_TRY(audit_project_name(pool, audit_id));
  const ReportBranding brand = load_report_branding(pool);

  const std::size_t total = checks.size();
  const auto passed = static_cast<std::size_t>(std::count_if(
      checks.begin(), checks.end(), [](const StoredCheck& c) { return has_status(c, CheckStatus::Pass); }));
  const auto to_improve = static_cast<std::size_t>(std::count_if(
      checks.begin(), checks.end(), [](const StoredCheck& c) { return has_status(c, CheckStatus::Warn); }));
  // Computed as the remainder, so checks with an unrecognised status count as failed, as their
  // badge shows them, and the three figures add up to the total. With 22 checks, 15 passed and 5
  // to improve, it is 2.
  const std::size_t failed = total - passed - to_improve;

  std::string doc;
  doc += fmt::format(
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>官网 GEO 体检报告 - "
      "{}</title><style>{}</style></head><body>",
      text::html_escape(project), kAuditReportStyle);
  doc += fmt::format(
      "<h1>{} 官网 GEO 体检报告</h1><p class=\"meta\">项目：{}｜站点：{}｜{}｜体检时间：{}｜生成时间：{}（Kelvarine "
      "v{}）</p>",
      text::html_escape(brand.name), text::html_escape(project), text::html_escape(row->url),
      row->is_competitor ? "竞品官网" : "本项目官网", format_audit_time(row->created_at),
      utc_format(clock.now(), "%Y-%m-%d %H:%M"), KELVARINE_VERSION);
  doc += fmt::format(
      "<div class=\"score\"><div class=\"num\">{}</div><div><b>官网 GEO 体检总分</b>（满分 100）<br><span "
      "style=\"font-size:11px;color:#64748b\">检查 {} 项：通过 {} / 待优化 {} / 未通过 {}</span></div></div>",
      whole_number(row->score), total, passed, to_improve, failed);

  std::string group_rows;
  // Without readable groups the rows stay empty and the table below prints only its heading.
  if (groups) {
    for (const auto& g : *groups) {
      group_rows +=
          fmt::format("<tr><td>{}</td><td><b>{}</b> / 100</td><td>{} 分</td></tr>", text::html_escape(text_of(g.label)),
                      whole_number(g.score.value_or(0)), whole_number(g.weight.value_or(0)));
    }
  }
  doc += fmt::format(
      "<h2>分组得分</h2><table><tr><th>检查组</th><th>得分</th><th>权重</th></tr>{}</table><p "
      "class=\"meta\">计分口径：每项检查通过记满分、待优化记一半、未通过记零；组内加权后按组权重汇总为总分。</p>",
      group_rows);

  // Left out when the audit has no review or its text does not parse. JSON that is not an object
  // still prints the section, with a score of 0 and empty lists.
  if (review) {
    doc += fmt::format(
        "<h2>AI 内容评审（内容可引用度 {} / 100）</h2><p "
        "class=\"meta\">解析模型只基于实际抓取到的官网正文评价，仅供参考；无 AI "
        "评审不影响上方规则检查。</p><h3>亮点</h3><ul>{}</ul><h3>改进建议</h3><ul>{}</ul>",
        whole_number(json_read::number(*review, "score")), review_list_items(*review, "strengths"),
        review_list_items(*review, "fixes"));
  }

  // Holds pointers into `checks`, which stays unchanged until the function returns, so no record
  // is copied for sorting.
  std::vector<const StoredCheck*> fixes;
  for (const auto& c : checks)
    if (!has_status(c, CheckStatus::Pass)) fixes.push_back(&c);
  // Moves the checks with status Fail to the front and keeps the stored order within both parts:
  // warn A, fail B, warn C, fail D becomes B, D, A, C. A plain sort could shuffle equal entries.
  std::stable_sort(fixes.begin(), fixes.end(), [](const StoredCheck* a, const StoredCheck* b) {
    return has_status(*a, CheckStatus::Fail) && !has_status(*b, CheckStatus::Fail);
  });
  if (fixes.empty()) {
    doc += "<h2>整改清单</h2><p class=\"meta\">本次体检没有待整改项，全部检查通过。</p>";
  } else {
    std::string rows;
    for (const StoredCheck* c : fixes) {
      const StatusBadge badge = badge_of(*c);
      rows +=
          fmt::format("<tr><td><span class=\"badge {}\">{}</span></td><td><b>{}</b></td><td>{}</td><td>{}</td></tr>",
                      badge.css, badge.label, text::html_escape(text_of(c->title)),
                      text::html_escape(text_of(c->detail)), text::html_escape(text_of(c->fix)));
    }
    doc += fmt::format(
        "<h2>整改清单（{} "
        "项）</h2><table><tr><th>状态</th><th>检查项</th><th>说明</th><th>整改建议</th></tr>{}</table>",
        fixes.size(), rows);
  }

  std::string check_rows;
  for (const auto& c : checks) {
    const StatusBadge badge = badge_of(c);
    // The group column shows the label found for the check's group key. A passed check has nothing
    // to fix and gets a dash in the last column.
    check_rows +=
        fmt::format("<tr><td>{}</td><td>{}</td><td><span class=\"badge {}\">{}</span></td><td>{}</td><td>{}</td></tr>",
                    text::html_escape(group_name(groups, text_of(c.group))), text::html_escape(text_of(c.title)),
                    badge.css, badge.label, text::html_escape(text_of(c.detail)),
                    has_status(c, CheckStatus::Pass) ? std::string("—") : text::html_escape(text_of(c.fix)));
  }
  doc += fmt::format(
      "<h2>检查项明细（共 {} 项）</h2><table><tr><th>检查组</th><th>检查项</th><th>状态</th><th>说明</th><th>"
      "整改建议</th></tr>{}</table>",
      total, check_rows);
  doc += fmt::format("<p class=\"meta\">{} · {}</p>", text::html_escape(brand.name), text::html_escape(brand.footer));
  doc +=
      "<p class=\"meta\">规则检查全部本地执行，只读公开页面；AI "
      "评审由模型基于抓取正文生成，仅供参考。报告仅供内部参考使用。</p>";
  doc += "</body></html>";
  // The audited address supplies the host in the file name, and "audit" the kind.
  return write_report_file(row->url, "audit", doc, clock);
}

}  // namespace kelvarine::siteaudit
