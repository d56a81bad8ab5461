/*
 * Adds the handlers that list a provider's models and test a connection to it. Both read `apiKey`
 * as optional and pass its absence on to the probe layer, while the test also requires a model.
 */
#include "commands/models.h"

#include "commands/answer.h"
#include "probe/discovery.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> discover_models(const CommandContext& ctx, const Args& args) {
  auto models = KV_TRY(probe::discover_models(*ctx.state, args.str("provider"), args.opt_str("apiKey")));
  return OrderedJson(models);
}

Result<OrderedJson> test_provider_connection(const CommandContext& ctx, const Args& args) {
  return value_answer(
      probe::test_provider_connection(*ctx.state, args.str("provider"), args.opt_str("apiKey"), args.str("model")));
}

}  // namespace

void register_models_commands(HandlerRegistry& r) {
  r.add("discover_models", discover_models);
  r.add("test_provider_connection", test_provider_connection);
}

}  // namespace kelvarine::commands
