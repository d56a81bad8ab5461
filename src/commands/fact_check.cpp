/*
 * Adds the two fact check handlers to the registry. Both hand the application state and project id
 * to the knowledge layer and wrap its result with `value_answer`; the second also passes the
 * questions.
 */
#include "commands/fact_check.h"

#include "commands/answer.h"
#include "knowledge/fact_check.h"

namespace kelvarine::commands {

void register_fact_check_commands(HandlerRegistry& r) {
  r.add("prepare_fact_check", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::prepare_fact_check(*ctx.state, args.str("projectId")));
  });
  r.add("run_fact_check", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::run_fact_check(*ctx.state, args.str("projectId"), args.strings("questions")));
  });
}

}  // namespace kelvarine::commands
