/*
 * Connects the site audit commands to the siteaudit functions. Each handler is a captureless
 * lambda that reads its arguments by name, calls one function and lets value_answer turn the
 * outcome into the command's result. Nothing is kept between calls: what a handler needs comes
 * from the context and the arguments.
 */
#include "commands/site_audit.h"

#include "commands/answer.h"
#include "database/pool.h"
#include "siteaudit/audit.h"
#include "siteaudit/audit_report.h"
#include "siteaudit/compare.h"
#include "siteaudit/compare_report.h"

namespace kelvarine::commands {

void register_site_audit_commands(HandlerRegistry& r) {
  // The one handler here that passes on the whole state and the context's events; the others work
  // from the database pool alone. `isCompetitor` is forwarded as an optional, so a missing flag
  // stays distinct from false.
  r.add("run_site_audit", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::perform_site_audit(*ctx.state, ctx.events, args.str("projectId"), args.str("url"),
                                                      args.opt_bool("isCompetitor")));
  });
  r.add("list_site_audits", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::list_site_audits(*ctx.state->pool, args.str("projectId"), args.opt_i64("limit")));
  });
  r.add("get_site_audit", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::get_site_audit(*ctx.state->pool, args.str("auditId")));
  });
  // Names its two audits by role, own and competitor, whereas the export further down calls its
  // pair `baseId` and `targetId`. Callers cannot swap one argument object for the other.
  r.add("compare_audits", [](const CommandContext& ctx, const Args& args) {
    return value_answer(
        siteaudit::build_audit_comparison(*ctx.state->pool, args.str("ownAuditId"), args.str("competitorAuditId")));
  });
  r.add("export_site_audit", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::export_site_audit(*ctx.state->pool, args.str("auditId")));
  });
  r.add("export_audit_compare", [](const CommandContext& ctx, const Args& args) {
    return value_answer(siteaudit::export_audit_compare(*ctx.state->pool, args.str("baseId"), args.str("targetId")));
  });
}

}  // namespace kelvarine::commands
