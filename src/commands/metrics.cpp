#include "commands/metrics.h"

#include "database/pool.h"
#include "metrics/calibration_history.h"
#include "metrics/dashboard.h"

namespace kelvarine::commands {

namespace {

database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

Result<OrderedJson> ordered(Result<Json> result) {
  if (!result) return fail(std::move(result).error());
  return to_ordered(*result);
}

}  // namespace

void register_metrics_commands(HandlerRegistry& r) {
  r.add("get_metrics", [](const CommandContext& ctx, const Args& args) {
    return ordered(metrics::compute_metrics(pool_of(ctx), args.str("projectId")));
  });
  r.add("list_calibration", [](const CommandContext& ctx, const Args& args) {
    return ordered(metrics::list_calibration(pool_of(ctx), args.str("projectId")));
  });
}

}  // namespace kelvarine::commands
