/*
 * Adds the handler that answers a project's brand insights.
 */
#include "commands/insights.h"

#include "commands/answer.h"
#include "metrics/insights.h"

namespace kelvarine::commands {

void register_insights_commands(HandlerRegistry& r) {
  r.add("get_brand_insights", [](const CommandContext& ctx, const Args& args) {
    // A call without `force` counts as not forced.
    return value_answer(
        metrics::get_brand_insights(*ctx.state, args.str("projectId"), args.opt_bool("force").value_or(false)));
  });
}

}  // namespace kelvarine::commands
