#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Making and reading the stored diagnosis.
void register_diagnosis_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
