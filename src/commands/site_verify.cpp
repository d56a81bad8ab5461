/*
 * Registers the commands for site verification and site scope. The functions behind them answer in
 * plain Json, while a command must answer in OrderedJson, so the results pass through one small
 * adapter; storing a scope has no value to return and answers null instead.
 */
#include "commands/site_verify.h"

#include "database/pool.h"
#include "siteaudit/scope.h"
#include "siteaudit/verification.h"

namespace kelvarine::commands {

namespace {

// Passes a failure on with its text unchanged and converts only a successful value. The check must
// come first, since the result holds no value to dereference after a failure.
Result<OrderedJson> ordered_or_error(const Result<Json>& result) {
  if (!result) return fail(result.error());
  return to_ordered(*result);
}

}  // namespace

void register_site_verify_commands(HandlerRegistry& r) {
  r.add("get_site_verification", [](const CommandContext& ctx, const Args& args) {
    return ordered_or_error(siteaudit::get_site_verification(*ctx.state->pool, args.str("url")));
  });
  r.add("create_site_verification", [](const CommandContext& ctx, const Args& args) {
    return ordered_or_error(siteaudit::create_site_verification(*ctx.state->pool, args.str("url")));
  });
  r.add("check_site_verification", [](const CommandContext& ctx, const Args& args) {
    return ordered_or_error(siteaudit::check_site_verification(*ctx.state->pool, *ctx.state->config, args.str("url")));
  });
  r.add("get_site_scope", [](const CommandContext& ctx, const Args& args) {
    return ordered_or_error(siteaudit::get_site_scope(*ctx.state->pool, args.str("url")));
  });
  // The return type is spelled out because the body returns an error from KV_TRY and an
  // OrderedJson at the end; both convert to Result<OrderedJson>, but no single type could be
  // deduced from them.
  r.add("set_site_scope", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    KV_TRY(siteaudit::set_site_scope(*ctx.state->pool, args.str("url"), args.strings("allowPaths"),
                                     args.strings("denyPaths"), args.i64("maxPages")));
    return OrderedJson(nullptr);
  });
}

}  // namespace kelvarine::commands
