/*
 * Registers the handlers that read a project's diagnosis and run a new one. Both take the project
 * id and pass the whole application state to the reports namespace, whose result becomes the
 * answer.
 */
#include "commands/diagnosis.h"

#include "commands/answer.h"
#include "reports/diagnosis.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> get_diagnosis(const CommandContext& ctx, const Args& args) {
  return value_answer(reports::get_diagnosis(*ctx.state, args.str("projectId")));
}

Result<OrderedJson> generate_diagnosis(const CommandContext& ctx, const Args& args) {
  return value_answer(reports::run_diagnosis(*ctx.state, args.str("projectId")));
}

}  // namespace

void register_diagnosis_commands(HandlerRegistry& r) {
  r.add("get_diagnosis", get_diagnosis);
  r.add("generate_diagnosis", generate_diagnosis);
}

}  // namespace kelvarine::commands
