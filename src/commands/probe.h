#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Platform catalog, cost estimate, provider keys, probe runs, the analysis of
// their answers and the cancel commands.
void register_probe_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
