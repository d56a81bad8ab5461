#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Projects, the question pool, the parser setting and manual corrections of judgements.
void register_data_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
