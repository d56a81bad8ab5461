/*
 * Connects two analysis commands to the reports subsystem: each handler gathers its arguments into
 * a request, runs the analysis on the context's state and lets `value_answer` turn the result into
 * JSON or pass on the failure.
 */
#include "commands/ai_analysis.h"

#include "commands/answer.h"
#include "reports/metric_card.h"
#include "reports/source_analysis.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> analyze_metric_card(const CommandContext& ctx, const Args& args) {
  // Filled by position, so the order must follow the request's fields. A missing "refresh" counts
  // as false.
  reports::MetricCardRequest request{args.str("projectId"), args.str("metricKey"), args.str("metricLabel"),
                                     args.str("dataJson"), args.opt_bool("refresh").value_or(false)};
  return value_answer(reports::analyze_metric_card(*ctx.state, request));
}

Result<OrderedJson> analyze_source_data(const CommandContext& ctx, const Args& args) {
  reports::SourceAnalysisRequest request{args.str("projectId"), args.str("kind"),
                                         args.opt_bool("refresh").value_or(false)};
  return value_answer(reports::analyze_source_data(*ctx.state, request));
}

}  // namespace

// The handlers are local to this file, so they can be reached only once this has run.
void register_ai_analysis_commands(HandlerRegistry& r) {
  r.add("analyze_metric_card", analyze_metric_card);
  r.add("analyze_source_data", analyze_source_data);
}

}  // namespace kelvarine::commands
