/*
 * Binds generating and saving the GEO assets to the knowledge layer. A failed call leaves the
 * handler through `KV_TRY` with its error; a successful value is converted by `to_ordered`.
 */
#include "commands/generators.h"

#include "knowledge/geo_assets.h"

namespace kelvarine::commands {

void register_generators_commands(HandlerRegistry& r) {
  r.add("generate_geo_assets", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    return to_ordered(KV_TRY(knowledge::generate_geo_assets(*ctx.state, args.str("projectId"))));
  });
  r.add("save_geo_assets", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    return to_ordered(KV_TRY(
        knowledge::save_geo_assets(*ctx.state, args.str("projectId"), args.str("llmsTxt"), args.str("faqJsonld"))));
  });
}

}  // namespace kelvarine::commands
