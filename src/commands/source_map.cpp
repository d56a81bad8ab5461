/*
 * Registers the commands for a project's source map, source authority scores and competitor sites.
 * Every handler picks the project by `projectId` and forwards to one function in sources. Building
 * the map and scoring receive the whole application state; the remaining handlers need only the
 * database pool.
 */
#include "commands/source_map.h"

#include "commands/answer.h"
#include "sources/authority.h"
#include "sources/competitor_sites.h"
#include "sources/source_map.h"

namespace kelvarine::commands {

void register_source_map_commands(HandlerRegistry& r) {
  r.add("get_source_map", [](const CommandContext& ctx, const Args& args) {
    return value_answer(sources::build_source_map(*ctx.state, args.str("projectId")));
  });
  r.add("score_source_authority", [](const CommandContext& ctx, const Args& args) {
    return value_answer(sources::score_source_authority(*ctx.state, args.str("projectId")));
  });
  r.add("get_source_authority", [](const CommandContext& ctx, const Args& args) {
    return value_answer(sources::get_source_authority(*ctx.state->pool, args.str("projectId")));
  });
  r.add("get_competitor_sites", [](const CommandContext& ctx, const Args& args) {
    return value_answer(sources::get_competitor_sites(*ctx.state->pool, args.str("projectId")));
  });
  // Hands `sites` over as raw JSON without looking inside, so its shape is left to
  // set_competitor_sites. A rejected list returns through KV_TRY, and null signals success.
  r.add("set_competitor_sites", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    KV_TRY(sources::set_competitor_sites(*ctx.state->pool, args.str("projectId"), args.raw("sites")));
    return OrderedJson(nullptr);
  });
}

}  // namespace kelvarine::commands
