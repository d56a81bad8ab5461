/*
 * Adds the handlers that generate and save a project's GEO assets. Saving takes both texts,
 * `llmsTxt` and `faqJsonld`, from the arguments and does not call the generating step itself.
 */
#include "commands/geo_assets.h"

#include "commands/answer.h"
#include "knowledge/geo_assets.h"

namespace kelvarine::commands {

void register_geo_assets_commands(HandlerRegistry& r) {
  r.add("generate_geo_assets", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::generate_geo_assets(*ctx.state, args.str("projectId")));
  });
  r.add("save_geo_assets", [](const CommandContext& ctx, const Args& args) {
    return value_answer(
        knowledge::save_geo_assets(*ctx.state, args.str("projectId"), args.str("llmsTxt"), args.str("faqJsonld")));
  });
}

}  // namespace kelvarine::commands
