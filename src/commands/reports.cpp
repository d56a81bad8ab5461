/*
 * Answers four report commands by reading the named arguments, calling the matching function in
 * reports and wrapping its result as JSON. A failure in that call leaves the handler early through
 * KV_TRY and becomes the command's error. The handlers have internal linkage, so the registration
 * at the end is how the rest of the program reaches them.
 */
#include "commands/reports.h"

#include "reports/csv_export.h"
#include "reports/export.h"
#include "reports/preview.h"
#include "support/time.h"

namespace kelvarine::commands {

namespace {

// A missing `brief` counts as false.
Result<OrderedJson> export_report(const CommandContext& ctx, const Args& args) {
  return OrderedJson(
      KV_TRY(reports::export_brand_report(*ctx.state, args.str("projectId"), args.opt_bool("brief").value_or(false))));
}

Result<OrderedJson> export_csv(const CommandContext& ctx, const Args& args) {
  return OrderedJson(KV_TRY(reports::export_results_csv(*ctx.state->pool, args.str("projectId"), now_unix())));
}

// Each filter is optional and is passed on unset when its argument is missing, so the exporter can
// tell "no filter" from a given value.
Result<OrderedJson> export_detail_csv(const CommandContext& ctx, const Args& args) {
  reports::DetailFilters filters;
  filters.provider = args.opt_str("provider");
  filters.sentiment = args.opt_str("sentiment");
  filters.mentioned = args.opt_str("mentioned");
  filters.query = args.opt_str("query");
  filters.since_ts = args.opt_f64("sinceTs");
  return OrderedJson(KV_TRY(reports::export_detail_csv(*ctx.state->pool, args.str("projectId"), filters, now_unix())));
}

// Needs only the context's preview member, not the application state. The null answer is reached
// only when opening succeeded.
Result<OrderedJson> open_report_preview(const CommandContext& ctx, const Args& args) {
  KV_TRY(reports::open_report_preview(ctx.preview, args.str("path")));
  return OrderedJson(nullptr);
}

}  // namespace

void register_reports_commands(HandlerRegistry& r) {
  r.add("export_report", export_report);
  r.add("export_csv", export_csv);
  r.add("export_detail_csv", export_detail_csv);
  r.add("open_report_preview", open_report_preview);
}

}  // namespace kelvarine::commands
