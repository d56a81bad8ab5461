/*
 * Binds the two fact check commands to the knowledge layer. `KV_TRY` ends a handler early with the
 * error of a failed call, so `to_ordered` converts successful values only.
 */
#include "commands/factcheck.h"

#include "knowledge/fact_check.h"

namespace kelvarine::commands {

void register_factcheck_commands(HandlerRegistry& r) {
  r.add("prepare_fact_check", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    return to_ordered(KV_TRY(knowledge::prepare_fact_check(*ctx.state, args.str("projectId"))));
  });
  r.add("run_fact_check", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    return to_ordered(KV_TRY(knowledge::run_fact_check(*ctx.state, args.str("projectId"), args.strings("questions"))));
  });
}

}  // namespace kelvarine::commands
