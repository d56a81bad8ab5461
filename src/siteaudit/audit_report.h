#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

// The audit report document and what the comparison report shares with it:
// time format, the style sheet and where report files go.
namespace kelvarine::siteaudit {

// The fixed style sheet of both audit documents.
extern const std::string_view kAuditReportStyle;

// UTC "%Y-%m-%d %H:%M"; empty for seconds outside the representable dates.
std::string format_audit_time(int64_t unix_seconds);

// A number with no decimals, an exact half going to the even neighbour.
std::string whole_number(double value);

// Writes a report as "report-{kind}-{host}-{UTC stamp}.html" into the reports
// directory of the application data directory (host "site" when the address
// has none) and returns its path. The file is created anew: a second report
// of the same host within the same second gets "-2", "-3" … before ".html"
// instead of replacing the first.
Result<std::string> write_report_file(std::string_view address, std::string_view kind, std::string_view document,
                                      const Clock& clock = {});

// The name of the project an audit belongs to.
Result<std::string> audit_project_name(database::DbPool& pool, std::string_view audit_id);

// "<li>…</li>" for every string of the review's array under `key`, escaped.
std::string review_list_items(const Json& review, std::string_view key);

// The report name and footer line of exported documents (white label).
struct ReportBranding {
  std::string name;
  std::string footer;
};
ReportBranding load_report_branding(database::DbPool& pool);

// Writes the HTML report of one stored audit; its path.
Result<std::string> export_site_audit(database::DbPool& pool, std::string_view audit_id, const Clock& clock = {});

namespace json_read {
// How the stored review (the parser model's text) is read: a missing or
// non-number number reads as 0. Checks and groups are read into their
// records instead (`site_audit_view`).
double number(const Json& object, std::string_view key);
}  // namespace json_read

}  // namespace kelvarine::siteaudit
