/*
 * Registers the commands for verifying a site and for reading or setting its crawl scope. Each
 * handler identifies the site by the `url` argument and works on the database pool; value_answer
 * converts the results that carry a value.
 */
#include "commands/verification.h"

#include "commands/answer.h"
#include "database/pool.h"
#include "siteaudit/scope.h"
#include "siteaudit/verification.h"

namespace kelvarine::commands {

void register_verification_commands(HandlerRegistry& r) {
  r.add("get_site_verification", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::get_site_verification(*ctx.state->pool, args.str("url")));
  });
  r.add("create_site_verification", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::create_site_verification(*ctx.state->pool, args.str("url")));
  });
  // Checking needs the application configuration as well as the pool, unlike creating or reading a
  // verification.
  r.add("check_site_verification", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::check_site_verification(*ctx.state->pool, *ctx.state->config, args.str("url")));
  });
  r.add("get_site_scope", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::get_site_scope(*ctx.state->pool, args.str("url")));
  });
  // Replies null on success. The explicit return type gives KV_TRY's early error and the final
  // OrderedJson a common type to convert to.
  r.add("set_site_scope", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    KV_TRY(siteaudit::set_site_scope(*ctx.state->pool, args.str("url"), args.strings("allowPaths"),
                                     args.strings("denyPaths"), args.i64("maxPages")));
    return OrderedJson(nullptr);
  });
}

}  // namespace kelvarine::commands
