#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Model discovery and the connection test of the settings page.
void register_models_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
