/*
 * Registers the handlers of the two calibration commands. Both need ctx.state, though the first
 * uses only its database pool.
 */
#include "commands/calibration.h"

#include "commands/answer.h"
#include "metrics/calibration.h"

namespace kelvarine::commands {

void register_calibration_commands(HandlerRegistry& r) {
  r.add("get_calibration_questions", [](const CommandContext& ctx, const Args& args) {
    return value_answer(
        metrics::get_calibration_questions(*ctx.state->pool, args.str("projectId"), args.opt_i64("count")));
  });
  // The entries are passed on as raw JSON, so this handler does not interpret their inner shape.
  r.add("submit_calibration", [](const CommandContext& ctx, const Args& args) {
    return value_answer(
        metrics::submit_calibration(*ctx.state, args.str("projectId"), args.str("provider"), args.raw("entries")));
  });
}

}  // namespace kelvarine::commands
