#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Model explanations of dashboard cards and citation data.
void register_ai_analysis_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
