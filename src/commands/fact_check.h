#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// The fact check's two steps: questions with an estimate, then probe and judgement.
void register_fact_check_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
