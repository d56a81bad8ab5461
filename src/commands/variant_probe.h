#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Variant probes: the plan and the run.
void register_variant_probe_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
