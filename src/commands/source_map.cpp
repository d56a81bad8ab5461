#include "commands/source_map.h"

#include "sources/competitor_sites.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> ordered_or_error(const Result<Json>& result) {
  if (!result) return fail(result.error());
  return to_ordered(*result);
}

}  // namespace

void register_source_map_commands(HandlerRegistry& r) {
  r.add("get_competitor_sites", [](const CommandContext& ctx, const Args& args) {
    return ordered_or_error(sources::get_competitor_sites(*ctx.state->pool, args.str("projectId")));
  });
  r.add("set_competitor_sites", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    KV_TRY(sources::set_competitor_sites(*ctx.state->pool, args.str("projectId"), args.raw("sites")));
    return OrderedJson(nullptr);
  });
}

}  // namespace kelvarine::commands
