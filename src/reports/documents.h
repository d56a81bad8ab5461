#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "metrics/snapshot.h"
#include "reports/white_label.h"
#include "sources/source_map.h"

// The two brand report documents: self-contained HTML pages (inline style
// sheet, no scripts, no images). Every text taken from the inputs is
// HTML-escaped; only the ready-made fragments go in as they are.
namespace kelvarine::reports {

struct ReportInputs {
  WhiteLabelSettings white_label;
  std::string project_name;
  std::string brand_name;
  metrics::MetricsSnapshot metrics;
  std::optional<sources::SourceMap> source_map;  // none when it could not be built
  // The moment the report is made (the full report prints it in UTC, the
  // brief its local date).
  int64_t now = 0;
};

// The full report; `audit_summary` and `change_table` are HTML fragments
// (possibly empty) placed after the source table and the platform table.
std::string render_full_report_html(const ReportInputs& in, const std::string& audit_summary,
                                    const std::string& change_table);

// One row of the full report's source table: label, domain, citations, share;
// "-" and zeros without a site.
std::string render_source_rows(const std::string& label, const sources::DomainStat* stat);

// The one-page brief; `audit_block` is an HTML fragment placed after the
// cited-sources section.
std::string render_brief_report_html(const ReportInputs& in, const std::string& audit_block);

}  // namespace kelvarine::reports
