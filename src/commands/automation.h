#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Automation tasks, their runs, the monthly budget, the calendar and
// one-sentence task creation.
void register_automation_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
