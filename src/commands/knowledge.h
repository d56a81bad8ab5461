#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// The knowledge base and its AI generation.
void register_knowledge_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
