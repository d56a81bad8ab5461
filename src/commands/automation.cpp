/*
 * Connects the automation command names to the functions that do the work. Each handler reads its
 * arguments by key, passes them with the application state to the automation namespace and turns
 * the result into the JSON answer. The handlers keep nothing between calls and dereference
 * ctx.state without a test, which relies on the command table marking these commands as taking
 * state.
 */
#include "commands/automation.h"

#include "automation/nl_task.h"
#include "automation/tasks.h"
#include "automation/views.h"
#include "commands/answer.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> list_automation(const CommandContext& ctx, const Args& args) {
  // An absent or null projectId is passed on as nullopt instead of failing.
  return value_answer(automation::list_automation(*ctx.state, args.opt_str("projectId")));
}

Result<OrderedJson> set_automation_task(const CommandContext& ctx, const Args& args) {
  return value_answer(automation::upsert_automation_task(*ctx.state, args.str("projectId"), args.str("kind"),
                                                         args.str("cron"), args.boolean("enabled"),
                                                         args.opt_str("url")));
}

Result<OrderedJson> run_automation_now(const CommandContext& ctx, const Args& args) {
  return value_answer(automation::run_automation_now(*ctx.state, args.str("taskId")));
}

Result<OrderedJson> list_automation_runs(const CommandContext& ctx, const Args& args) {
  return value_answer(automation::list_automation_runs(*ctx.state, args.str("taskId"), args.opt_i64("limit")));
}

Result<OrderedJson> get_automation_budget(const CommandContext& ctx, const Args&) {
  return value_answer(automation::get_automation_budget(*ctx.state));
}

Result<OrderedJson> set_automation_budget(const CommandContext& ctx, const Args& args) {
  // Success carries no value, so the page receives a JSON null.
  if (auto done = automation::set_automation_budget(*ctx.state, args.f64("yuan")); !done) return fail(done.error());
  return OrderedJson(nullptr);
}

Result<OrderedJson> nl_create_automation(const CommandContext& ctx, const Args& args) {
  return value_answer(automation::nl_create_automation(*ctx.state, args.str("projectId"), args.str("text")));
}

Result<OrderedJson> get_automation_calendar(const CommandContext& ctx, const Args& args) {
  return value_answer(automation::get_automation_calendar(*ctx.state, args.opt_i64("days")));
}

}  // namespace

// Names must exist in the command table, since add panics on an unknown one, and the keys and
// types read above must match each command's declared arguments.
void register_automation_commands(HandlerRegistry& r) {
  r.add("list_automation", list_automation);
  r.add("set_automation_task", set_automation_task);
  r.add("run_automation_now", run_automation_now);
  r.add("list_automation_runs", list_automation_runs);
  r.add("get_automation_budget", get_automation_budget);
  r.add("set_automation_budget", set_automation_budget);
  r.add("nl_create_automation", nl_create_automation);
  r.add("get_automation_calendar", get_automation_calendar);
}

}  // namespace kelvarine::commands
