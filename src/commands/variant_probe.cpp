/*
 * Registers the two steps of a variant probe, preparing and running, each forwarding to its
 * function in generation. The steps share nothing here, so the caller passes the question again
 * for the run.
 */
#include "commands/variant_probe.h"

#include "commands/answer.h"
#include "generation/variant_probe.h"

namespace kelvarine::commands {

namespace {

// An omitted `variantCount` is passed on unset, leaving the number to the generation code.
Result<OrderedJson> prepare_variant_probe(const CommandContext& ctx, const Args& args) {
  return value_answer(
      generation::prepare_variant_probe(*ctx.state, args.str("question"), args.opt_i64("variantCount")));
}

// Runs the variants given in the arguments; it does not call the preparation itself.
Result<OrderedJson> run_variant_probe(const CommandContext& ctx, const Args& args) {
  return value_answer(
      generation::run_variant_probe(*ctx.state, args.str("projectId"), args.str("question"), args.strings("variants")));
}

}  // namespace

void register_variant_probe_commands(HandlerRegistry& r) {
  r.add("prepare_variant_probe", prepare_variant_probe);
  r.add("run_variant_probe", run_variant_probe);
}

}  // namespace kelvarine::commands
